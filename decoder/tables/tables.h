// The tables that files define and scans use (T.81 B.2.4.1, B.2.4.2, Annex
// C): quantisation tables and Huffman slots, kept in Tables from one file to
// the next, and the example tables of Annex K for images without a DHT
// segment.
#pragma once
#include <cstdint>
#include <vector>

#include "common/state.h"

namespace krv {

std::int16_t Define_Quantisation_Table(Decode& d);
// Whether the quantisation table of frame component c has been defined; 0,
// or -1 after error_funny_table.
std::int16_t Quantisation_defined(Decode& d, int c);

std::int16_t Define_Huffman_Table(Decode& d);
std::int16_t Build_Huffman_Table(Decode& d, std::int16_t n, std::int16_t m);
// Whether Huffman slot n can decode the scan: defined by a DHT segment with
// these tables; or, in an image that defines no Huffman table, given the
// example table of T.81 Annex K.3 for its class and destination.  0, or -1
// after error_funny_scan or error_mem.
std::int16_t Ready_Huffman_slot(Decode& d, int n);

// What the Huffman slots and the quantisation tables hold at one point of
// an image, so that its decode can go back to that point and read the
// segments after it once more.
struct Tables_mark {
    HuffSource source[8] = {};
    std::uint8_t bits[8][16] = {}; // codes of each length, 1 .. 16
    std::vector<std::uint8_t> values[8];
    std::uint16_t Q[4][64] = {};
    bool q_defined[4] = {};
    bool dht_seen = false;
};
// False where the tables cannot be put back as they are.
bool Mark_tables(const Decode& d, Tables_mark& m);
// The tables as they were at the mark; 0, or -1 after error_mem.
std::int16_t Restore_tables(Decode& d, const Tables_mark& m);

// The current slot of decode (decoder/entropy/bits.h) is being redefined.
inline void forget_table(Decode& d) {
    d.current_slot = -1;
}

} // namespace krv

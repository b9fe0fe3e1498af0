// The example Huffman tables of T.81 Annex K.3 (Tables K.3 to K.6), which
// frames that carry no DHT segment of their own (Motion-JPEG) rely on.
#pragma once
#include <cstdint>

namespace krv::annex_k {

struct Table {
    std::uint8_t bits[16];       // BITS: the number of codes of each length 1 to 16
    const std::uint8_t* huffval; // HUFFVAL: the values in order of their codes
    std::uint16_t m;             // the number of values
};

// The table for Huffman slot n: 0 DC luminance (Table K.3), 1 DC chrominance
// (K.4), 4 AC luminance (K.5), 5 AC chrominance (K.6); null for every other
// slot, which Annex K gives no table.
const Table* for_slot(int n);

} // namespace krv::annex_k

// The bit-by-bit Huffman decoding of T.81 F.2.2: the reference reader, which every fast path of the
// block decoders is checked against and hands over to where its precondition fails.
#pragma once
#include <cstdint>

#include "common/state.h"
#include "decoder/tables/huffman_fast.h"

namespace krv {

// Bit reader.  reset_bits: the byte at IP is the next one entered, without
// IP moving.
void reset_bits(Decode& d);

// Makes slot l (0-3 DC, 4-7 AC) the current table of decode: maxc, minc and
// valp point at its rows of maxcode, mincode and valptr, huffv at its values.
void use_table(Decode& d, int l);
namespace bits {
// Enters the next byte of entropy-coded data; false after a marker.
bool enter(Decode& d);
} // namespace bits
// The same, where slot l is not current already.
inline void select_table(Decode& d, int l) {
    if (d.current_slot != l) use_table(d, l);
}

// T.81 Figure F.16: one bit at a time, straight from the byte at IP through
// the mask IM, compared with the largest code of each length (maxc), the
// value found through valp and minc.
std::uint8_t decode(Decode& d);
// The next ssss bits, first bit most significant; of more than 16 bits only
// the last 16 remain.
std::int16_t receive(Decode& d, std::uint8_t ssss);

// Starts a restart interval: the reader at the byte at IP, each DC
// prediction 0 (T.81 F.2.1.3.1, E.2.4).
void Reset_decoder(Decode& d);

} // namespace krv

// The marker search, the byte readers and the bit-by-bit Huffman decoding of
// T.81 F.2.2: the reference reader, which every fast path of the block
// decoders is checked against and hands over to where its precondition fails.
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

std::uint8_t getFF(Decode& d);
std::uint8_t nextbyte(Decode& d);
void get2nibbles(Decode& d, std::uint8_t* a, std::uint8_t* b);
std::int16_t next2bytes(Decode& d);

// Bit reader.  reset_bits: the byte at IP is the next one entered, without
// IP moving.
void reset_bits(Decode& d);

// Makes slot l (0-3 DC, 4-7 AC) the current table of decode: maxc, minc and
// valp point at its rows of maxcode, mincode and valptr, huffv at its values.
void use_table(Decode& d, int l);
namespace bits {
// Enters the next byte of entropy-coded data; false after a marker.
bool enter(Decode& d);
// The input buffer has been read again or written: whatever a fast reader
// found out about the bytes before no longer holds.
void buffer_changed(Decode& d);
} // namespace bits
// The same, where slot l is not current already; forget_table: the current
// slot is being redefined.
inline void select_table(Decode& d, int l) {
    if (d.current_slot != l) use_table(d, l);
}
inline void forget_table(Decode& d) {
    d.current_slot = -1;
}

// T.81 Figure F.16: one bit at a time, straight from the byte at IP through
// the mask IM, compared with the largest code of each length (maxc), the
// value found through valp and minc.
std::uint8_t decode(Decode& d);
// The next ssss bits, first bit most significant; of more than 16 bits only
// the last 16 remain.
std::int16_t receive(Decode& d, std::uint8_t ssss);

// T.81 Figure F.12.  Only t = 1 .. 15 occur in valid data; for any other size
// (corrupt data) v is returned as it stands.
inline std::int16_t extend(std::int16_t v, std::uint8_t t) {
    if (t == 0 || t > 15) return v;
    if (v < (1 << (t - 1))) return static_cast<std::int16_t>(v - (1 << t) + 1);
    return v;
}

} // namespace krv

// Block decoding (T.81 F.2.2): one 8x8 block of a baseline scan into the MCU
// block buffer at zz, reconstructed in place.  The reference kernel decodes
// with the bit-by-bit reader; the fast kernel sets take whole coefficients
// from the look-up rows and hand over to the reference pieces below.
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

namespace reference {
// Decode_Block(i, j): the next block of frame component i, scan component j.
void Decode_Block(Decode& d, std::uint8_t i, std::uint8_t j);
// Its coefficients alone: the block at zz holds them (natural order, not
// dequantised) and zz moves on by 64; true when it has an AC coefficient.
bool decode_coefficients(Decode& d, std::uint8_t i, std::uint8_t j);
// The DC difference through DC slot l (T.81 F.2.2.1).
std::int16_t dc_difference(Decode& d, int l);
// One AC symbol at zig-zag position k (T.81 F.2.2.2) through AC slot l, its
// coefficient into block b (natural order), stored set where there is one.
// Returns the next position: 64 or more once the block has ended.
unsigned ac_symbol(Decode& d, std::int16_t* b, int l, unsigned k, bool& stored);
// The AC coefficients from position k on.  True when it stored one.
bool decode_ac(Decode& d, std::int16_t* b, int l, unsigned k);
// Dequantisation and reconstruction of block b of frame component i, with
// the transform where the block has a non-zero AC coefficient.
void reconstruct(const Decode& d, std::int16_t* b, std::uint8_t i, bool dct_needed);
} // namespace reference

// The same entries of a fast kernel set, in the sources built for it.
#ifdef KRV_SET
namespace KRV_SET {
void Decode_Block(Decode& d, std::uint8_t i, std::uint8_t j);
bool decode_coefficients(Decode& d, std::uint8_t i, std::uint8_t j);
void reconstruct(const Decode& d, std::int16_t* b, std::uint8_t i, bool dct_needed);
} // namespace KRV_SET
#endif

} // namespace krv

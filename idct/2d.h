// The inverse DCTs, in place on one 64-entry block (natural order): fidct8x8
// turns 8x8 coefficients into samples centred on zero, fidct4x4 the 4x4
// low-frequency corner (row stride 8) into 4x4 samples, leaving the other 48
// entries alone, and fidct2x2 the 2x2 corner into 2x2 samples (the 2-point
// kernel on its own, as fidct4x4 is the 4-point one: a block holding only
// the DC value d gives d in all four places).  Every kernel set has all
// three, and all give the same values bit for bit; they keep their working values on the stack, so
// any may run on several threads at once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace krv {

// The plain form, each product as its two table look-ups.
namespace reference {
void fidct8x8(std::int16_t* x);
void fidct4x4(std::int16_t* x);
void fidct2x2(std::int16_t* x);
} // namespace reference

// The vector forms of a fast kernel set, declared in the sources built for it
// (common/kernel_set.h), each product formed by multiplications that give
// exactly the table product.
// exactProducts replaces the n values at v (n a multiple of 32) by their
// products by pair number `pair` (ProductPairs), formed the way the set's
// transforms form them.
//
// Batches: kBlockLanes blocks held across the lanes of vectors, entry p of
// block j at lanes[kBlockLanes * p + j].  fidct8x8Lanes dequantises them by
// q (natural order), transforms them and writes block j's samples to out[j]
// (natural order); fidct4x4Lanes does the same with the half-size
// dequantisation, (v * q) >> 3, and the 4x4 transform of the corner, and
// writes out[j]'s corner alone.  Both give bit for bit the reference
// transforms of the dequantised blocks.
#ifdef KRV_SET
namespace KRV_SET {
void fidct8x8(std::int16_t* x);
void fidct4x4(std::int16_t* x);
void fidct2x2(std::int16_t* x);
inline constexpr int kBlockLanes = KRV_SET_WIDE ? 16 : 8;
void fidct8x8Lanes(const std::int16_t* lanes, const std::uint16_t* q, std::int16_t* const* out);
void fidct4x4Lanes(const std::int16_t* lanes, const std::uint16_t* q, std::int16_t* const* out);
void exactProducts(int pair, std::int16_t* v, std::size_t n);
} // namespace KRV_SET
#endif

} // namespace krv

// The inverse DCTs, in place on one 64-entry block (natural order): fidct8x8
// turns 8x8 coefficients into samples centred on zero, fidct4x4 the 4x4
// low-frequency corner (row stride 8) into 4x4 samples, leaving the other 48
// entries alone.  Every kernel set has both, and all give the same values bit
// for bit; they keep their working values on the stack, so any may run on
// several threads at once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace krv {

// The plain form, each product as its two table look-ups.
namespace reference {
void fidct8x8(std::int16_t* x);
void fidct4x4(std::int16_t* x);
} // namespace reference

// The vector forms of the fast kernel sets (any x86-64; x86-64-v3), each
// product formed by multiplications that give exactly the table product.
// exactProducts replaces the n values at v (n a multiple of 32) by their
// products by pair number `pair` (ProductPairs), formed the way the set's
// transforms form them.
namespace baseline {
void fidct8x8(std::int16_t* x);
void fidct4x4(std::int16_t* x);
void exactProducts(int pair, std::int16_t* v, std::size_t n);
} // namespace baseline
namespace avx2 {
void fidct8x8(std::int16_t* x);
void fidct4x4(std::int16_t* x);
void exactProducts(int pair, std::int16_t* v, std::size_t n);
} // namespace avx2

} // namespace krv

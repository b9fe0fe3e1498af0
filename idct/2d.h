// The inverse DCTs, in place on one 64-entry block (natural order).  They use
// static working storage and are not re-entrant.
#pragma once
#include <cstdint>

namespace krv {

extern std::int16_t G8[64];
extern std::int16_t G4[16];

void fidct8x8(std::int16_t* x); // 8x8 coefficients to samples (centred on zero)
void fidct4x4(std::int16_t* x); // 4x4 low-frequency corner to 4x4 samples

} // namespace krv

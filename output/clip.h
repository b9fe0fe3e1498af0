// Level shift and clip: reconstructed samples (centred on zero) to grey
// levels 0 ... 255, in place.
#pragma once
#include <cstdint>

namespace krv {

void shift_clip(std::int16_t* zz);     // all 64 entries of a block
void shift_clip_4x4(std::int16_t* zz); // the 4x4 corner only (row stride 8)
// The n x n corner only: n = 8, 4, 2 or 1.
void shift_clip_corner(std::int16_t* zz, int n);

} // namespace krv

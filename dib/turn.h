// A picture placed in its DIB turned or mirrored, as an Exif orientation
// asks, by the addressing alone: the writers place each pixel where the
// picture as shown has it, so no second copy of the picture is made.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/state.h"

namespace krv {

// Pixel (x, y) of a picture of w x h as the file stores it (column x, line y
// from the top) is the byte origin + x * dx + y * dy (DibTurn) from the first
// stored row of the DIB of the picture as shown, which is w x h for
// orientations 1 to 4 and h x w for 5 to 8 (rows and columns exchanged).

// Orientation o is the Exif value: 1 as stored, 2 mirrored left to right, 3
// a half turn, 4 mirrored top to bottom, 5 exchanged rows and columns
// (mirrored about the main diagonal), 6 a quarter turn clockwise, 7 mirrored
// about the other diagonal, 8 a quarter turn anticlockwise.  Any other value
// is taken as 1.
DibTurn dib_turn(int o, std::int32_t w, std::int32_t h);

// Whether orientation o exchanges the picture's width and height.
inline bool turns_sideways(int o) {
    return o >= 5 && o <= 8;
}

} // namespace krv

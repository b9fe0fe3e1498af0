// Layout 2 ("411") at full size: four luminance blocks (2 x 2) and one block
// each of Cb and Cr, each chroma sample serving 2 x 2 pixels; 16 x 16 pixels.
// Each luminance block is dithered with the whole 8 x 8 matrix.
#include "common/state.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"

namespace krv {
namespace {

int cell(int r, int c) {
    return 8 * (r % 8) + c % 8;
}

// A region of two luminance blocks side by side: half of the MCU, served by
// chroma lines 0 ... 3 (top) or 4 ... 7 (bottom).
constexpr reference::Shape kRegion{16, 8, 8, 2, {0, 0}, {0, 8}, 2, 2, d64.data(), 64, cell};
constexpr reference::Shape kMcu{16, 16, 8,          4,  {0, 0, 8, 8}, {0, 8, 0, 8},
                                2,  2,  d64.data(), 64, cell};

} // namespace

void Do_16x8(const Decode& d, std::int16_t* yp, const std::int16_t* cp) {
    reference::convert(d, yp, cp, kRegion);
}

void Display_YUV411(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    reference::display(d, at, lpbits, yp, kMcu,
                       at.X0 < d.X && at.Y0 < d.Ymax && at.X0 > -16 && at.Y0 > -16);
}

} // namespace krv

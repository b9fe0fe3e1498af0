// Layout 2 ("411") at half size: the 4x4 corners of the six blocks; 8 x 8
// pixels.  Each half of the MCU uses lines 0 ... 3 of the 8 x 8 dither
// matrix, its columns running across both luminance blocks.
#include "common/state.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"

namespace krv {
namespace {

int cell(int r, int c) {
    return 8 * (r % 4) + c;
}

constexpr reference::Shape kRegion{8, 4, 4, 2, {0, 0}, {0, 4}, 2, 2, d64.data(), 64, cell};
constexpr reference::Shape kMcu{8, 8, 4, 4, {0, 0, 4, 4}, {0, 4, 0, 4}, 2, 2, d64.data(), 64, cell};

} // namespace

void Do_16x8_4x4(const Decode& d, std::int16_t* yp, const std::int16_t* cp) {
    reference::convert(d, yp, cp, kRegion);
}

void Display_YUV411_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    reference::display(d, at, lpbits, yp, kMcu,
                       at.X0 < d.sW && at.Y0 < d.sH && at.X0 > -8 && at.Y0 > -8);
}

} // namespace krv

// Layout 1 ("422") at half size: the 4x4 corners of the two luminance blocks
// and of Cb and Cr; 8 x 4 pixels, dithered with the 4 x 8 matrix (the right
// block uses its second half).  Luminance sampled 1x2: the corners one above
// the other, 4 x 8 pixels, each dithered with the 4 x 4 matrix.
#include "common/state.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"

namespace krv {
namespace {

constexpr reference::Shape kMcu{8, 4, 4, 2, {0, 0}, {0, 4}, 2, 1, d32.data(), 32, [](int r, int c) {
                                    return 16 * (c / 4) + 4 * r + c % 4;
                                }};
constexpr reference::Shape kColumn{
    4, 8, 4, 2, {0, 4}, {0, 0}, 1, 2, d16.data(), 16, [](int r, int c) { return 4 * (r % 4) + c; }};

} // namespace

void Display_YUV422_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    const reference::Shape& s = d.luma_1x2 ? kColumn : kMcu;
    reference::display(d, at, lpbits, yp, s,
                       at.X0 < d.sW && at.Y0 < d.sH && at.X0 > -s.w && at.Y0 > -s.h);
}

} // namespace krv

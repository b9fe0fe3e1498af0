// Layout 1 ("422") at full size: two luminance blocks side by side and one
// block each of Cb and Cr, each chroma sample serving two pixels of a line;
// 16 x 8 pixels, dithered with the 8 x 16 matrix (the right block uses its
// second half).  The two luminance blocks are taken as side by side whatever
// the file's sampling factors say: the layout is classified by block counts.
// Luminance sampled 1x2 (luma_1x2): the blocks lie one above the other, each
// chroma sample serving two pixels of a column, each block dithered with the
// whole 8 x 8 matrix; 8 x 16 pixels.
#include "common/state.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"

namespace krv {
namespace {

constexpr reference::Shape kMcu{
    16, 8, 8, 2, {0, 0}, {0, 8}, 2, 1, d128.data(), 128, [](int r, int c) {
        return 64 * (c / 8) + 8 * r + c % 8;
    }};
constexpr reference::Shape kColumn{8,
                                   16,
                                   8,
                                   2,
                                   {0, 8},
                                   {0, 0},
                                   1,
                                   2,
                                   d64.data(),
                                   64,
                                   [](int r, int c) { return 8 * (r % 8) + c; }};

} // namespace

void Display_YUV422(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    const reference::Shape& s = d.luma_1x2 ? kColumn : kMcu;
    reference::display(d, at, lpbits, yp, s,
                       at.X0 < d.X && at.Y0 < d.Ymax && at.X0 > -s.w && at.Y0 > -s.h);
}

} // namespace krv

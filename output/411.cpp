// Layout 2 ("411") at full size: four luminance blocks (2 x 2) and one block
// each of Cb and Cr, each chroma sample serving 2 x 2 pixels; 16 x 16 pixels.
#include "output/colour.h"
#include "output/writers.h"

namespace krv {
namespace {

// Each luminance block is dithered with the whole 8 x 8 matrix.
using Half = detail::Region<16, 8, 8, 2, 2, d64, 8, 0>;

struct Layout {
    static constexpr int W = 16, H = 16, N = 8, blocks = 4;
    static constexpr int bx[blocks] = {0, 8, 0, 8};
    static constexpr int by[blocks] = {8, 8, 0, 0};
    static bool in_bounds() { return X0 < X && Y0 < Ymax && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        if constexpr (std::is_same_v<Out, detail::InPlace>) {
            Do_16x8(yp, yp + 256);            // top half: chroma lines 0 ... 3
            Do_16x8(yp + 128, yp + 256 + 32); // bottom half: chroma lines 4 ... 7
        } else {
            detail::convert_region<Half>(yp, yp + 256, out, 0);
            detail::convert_region<Half>(yp + 128, yp + 256 + 32, out, 2);
        }
    }
};

} // namespace

void Do_16x8(std::int16_t* yp, const std::int16_t* cp) {
    detail::convert_region<Half>(yp, cp);
}

void Display_YUV411(std::uint8_t* lpdib, std::int16_t* yp) {
    detail::display_mcu<Layout>(lpdib, yp);
}

} // namespace krv

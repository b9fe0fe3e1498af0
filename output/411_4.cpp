// Layout 2 ("411") at half size: the 4x4 corners of the four luminance blocks
// and of Cb and Cr; 8 x 8 pixels.
#include "output/colour.h"
#include "output/writers.h"

namespace krv {
namespace {

// Lines 0 ... 3 of the 8 x 8 matrix, its columns running across both blocks;
// the bottom half of the MCU uses the same lines.
using Half = detail::Region<8, 4, 4, 2, 2, d64, 8, 0>;

struct Layout {
    static constexpr int W = 8, H = 8, N = 4, blocks = 4;
    static constexpr int bx[blocks] = {0, 4, 0, 4};
    static constexpr int by[blocks] = {4, 4, 0, 0};
    static bool in_bounds() { return X0 < sW && Y0 < sH && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        if constexpr (std::is_same_v<Out, detail::InPlace>) {
            Do_16x8_4x4(yp, yp + 256);            // top half: chroma lines 0, 1
            Do_16x8_4x4(yp + 128, yp + 256 + 16); // bottom half: chroma lines 2, 3
        } else {
            detail::convert_region<Half>(yp, yp + 256, out, 0);
            detail::convert_region<Half>(yp + 128, yp + 256 + 16, out, 2);
        }
    }
};

} // namespace

void Do_16x8_4x4(std::int16_t* yp, const std::int16_t* cp) {
    detail::convert_region<Half>(yp, cp);
}

void Display_YUV411_4x4(std::uint8_t* lpdib, std::int16_t* yp) {
    detail::display_mcu<Layout>(lpdib, yp);
}

} // namespace krv

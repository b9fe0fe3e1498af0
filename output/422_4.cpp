// Layout 1 ("422") at half size: the 4x4 corners of the two luminance blocks
// and of Cb and Cr; 8 x 4 pixels.
#include "output/colour.h"
#include "output/writers.h"

namespace krv {
namespace {

// The 4 x 8 dither matrix spans the whole MCU: the right block uses its second
// half (entries 16 on).
using Mcu = detail::Region<8, 4, 4, 2, 1, d32, 4, 16>;

struct Layout {
    static constexpr int W = 8, H = 4, N = 4, blocks = 2;
    static constexpr int bx[blocks] = {0, 4};
    static constexpr int by[blocks] = {0, 0};
    static bool in_bounds() { return X0 < sW && Y0 < sH && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Mcu>(yp, yp + 128, out);
    }
};

// Luminance sampled 1x2: the two 4x4 corners one above the other, each chroma
// sample serving two pixels of a column; 4 x 8 pixels, each corner dithered
// with the 4 x 4 matrix.
using Column = detail::Region<4, 4, 4, 1, 2, d16, 4, 0>;

struct Vertical {
    static constexpr int W = 4, H = 8, N = 4, blocks = 2;
    static constexpr int bx[blocks] = {0, 0};
    static constexpr int by[blocks] = {4, 0};
    static bool in_bounds() { return X0 < sW && Y0 < sH && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Column>(yp, yp + 128, out, 0);           // chroma lines 0 and 1
        detail::convert_region<Column>(yp + 64, yp + 128 + 16, out, 1); // chroma lines 2 and 3
    }
};

} // namespace

void Display_YUV422_4x4(std::uint8_t* lpdib, std::int16_t* yp) {
    if (luma_1x2)
        detail::display_mcu<Vertical>(lpdib, yp);
    else
        detail::display_mcu<Layout>(lpdib, yp);
}

} // namespace krv

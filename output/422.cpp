// Layout 1 ("422") at full size: two luminance blocks side by side and one
// block each of Cb and Cr, each chroma sample serving two pixels of a line;
// 16 x 8 pixels.  The two luminance blocks are taken as side by side whatever
// the file's sampling factors say: the layout is classified by block counts.
#include "output/colour.h"
#include "output/writers.h"

namespace krv {
namespace {

// The 8 x 16 dither matrix spans the whole MCU: the right block uses its
// second half (entries 64 on).
using Mcu = detail::Region<16, 8, 8, 2, 1, d128, 8, 64>;

struct Layout {
    static constexpr int W = 16, H = 8, N = 8, blocks = 2;
    static constexpr int bx[blocks] = {0, 8};
    static constexpr int by[blocks] = {0, 0};
    static bool in_bounds() { return X0 < X && Y0 < Ymax && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Mcu>(yp, yp + 128, out);
    }
};

// Luminance sampled 1x2: the two blocks lie one above the other and each
// chroma sample serves two pixels of a column; 8 x 16 pixels.  Each block is
// dithered with the whole 8 x 8 matrix, as the blocks of layout 2 are.
using Column = detail::Region<8, 8, 8, 1, 2, d64, 8, 0>;

struct Vertical {
    static constexpr int W = 8, H = 16, N = 8, blocks = 2;
    static constexpr int bx[blocks] = {0, 0};
    static constexpr int by[blocks] = {8, 0};
    static bool in_bounds() { return X0 < X && Y0 < Ymax && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Column>(yp, yp + 128, out, 0);           // chroma lines 0 ... 3
        detail::convert_region<Column>(yp + 64, yp + 128 + 32, out, 1); // chroma lines 4 ... 7
    }
};

} // namespace

void Display_YUV422(std::uint8_t* lpdib, std::int16_t* yp) {
    if (luma_1x2)
        detail::display_mcu<Vertical>(lpdib, yp);
    else
        detail::display_mcu<Layout>(lpdib, yp);
}

} // namespace krv

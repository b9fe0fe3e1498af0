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
    static void convert(std::int16_t* yp) { detail::convert_region<Mcu>(yp, yp + 128); }
};

} // namespace

void Display_YUV422_4x4(std::uint8_t* lpdib, std::int16_t* yp) {
    detail::display_mcu<Layout>(lpdib, yp);
}

} // namespace krv

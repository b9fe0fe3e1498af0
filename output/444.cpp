// Layout 3 ("444") at full size: one block per component, chroma at full
// resolution; 8 x 8 pixels.
#include "output/colour.h"
#include "output/writers.h"

namespace krv {
namespace {

using Mcu = detail::Region<8, 8, 8, 1, 1, d64, 8, 0>;

struct Layout {
    static constexpr int W = 8, H = 8, N = 8, blocks = 1;
    static constexpr int bx[blocks] = {0};
    static constexpr int by[blocks] = {0};
    static bool in_bounds() { return X0 < Xmax && Y0 < Ymax && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Mcu>(yp, yp + 64, out);
    }
};

} // namespace

void Display_YUV444(std::uint8_t* lpdib, std::int16_t* yp) {
    detail::display_mcu<Layout>(lpdib, yp);
}

} // namespace krv

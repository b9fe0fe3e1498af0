// Layout 3 ("444") at half size: the 4x4 corners of the three blocks; 4 x 4
// pixels.
#include "output/colour.h"
#include "output/writers.h"

namespace krv {
namespace {

using Mcu = detail::Region<4, 4, 4, 1, 1, d16, 4, 0>;

struct Layout {
    static constexpr int W = 4, H = 4, N = 4, blocks = 1;
    static constexpr int bx[blocks] = {0};
    static constexpr int by[blocks] = {0};
    static bool in_bounds() { return X0 < sW && Y0 < sH && X0 > -W && Y0 > -H; }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Mcu>(yp, yp + 64, out);
    }
};

} // namespace

void Display_YUV444_4x4(std::uint8_t* lpdib, std::int16_t* yp) {
    detail::display_mcu<Layout>(lpdib, yp);
}

} // namespace krv

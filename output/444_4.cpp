// Layout 3 ("444") at half size: the 4x4 corners of the three blocks; 4 x 4
// pixels, dithered with the 4 x 4 matrix.
#include "common/state.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"

namespace krv {
namespace {

constexpr reference::Shape kMcu{
    4, 4, 4, 1, {0}, {0}, 1, 1, d16.data(), 16, [](int r, int c) { return 4 * r + c; }};

} // namespace

void Display_YUV444_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    reference::display(d, at, lpbits, yp, kMcu,
                       at.X0 < d.sW && at.Y0 < d.sH && at.X0 > -4 && at.Y0 > -4);
}

} // namespace krv

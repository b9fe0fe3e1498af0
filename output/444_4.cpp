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

void Display_YUV444_4x4(std::uint8_t* lpbits, std::int16_t* yp) {
    reference::display(lpbits, yp, kMcu, X0 < sW && Y0 < sH && X0 > -4 && Y0 > -4);
}

} // namespace krv

// Layout 3 ("444") at full size: one block per component, chroma at full
// resolution; 8 x 8 pixels, dithered with the 8 x 8 matrix.
#include "common/state.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"

namespace krv {
namespace {

constexpr reference::Shape kMcu{
    8, 8, 8, 1, {0}, {0}, 1, 1, d64.data(), 64, [](int r, int c) { return 8 * r + c; }};

} // namespace

void Display_YUV444(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    reference::display(d, at, lpbits, yp, kMcu,
                       at.X0 < d.Xmax && at.Y0 < d.Ymax && at.X0 > -8 && at.Y0 > -8);
}

} // namespace krv

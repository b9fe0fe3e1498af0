// The colour layouts at a quarter (the 2x2 corner of each block) and an
// eighth (its DC value alone): the MCUs of the half-size writers with each
// block's side halved or quartered.  Their MCUs are 4 x 4 pixels at most,
// too small for a dither pattern of their own, so every layout is dithered
// with the 8 x 8 matrix laid over the whole picture (a null cell).
#include "common/state.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"

namespace krv {
namespace {

using reference::Shape;

// Layout 2 ("411"): four luminance blocks (2 x 2), chroma per 2 x 2 pixels.
template <int N>
constexpr Shape k411{2 * N, 2 * N, N, 4, {0, 0, N, N}, {0, N, 0, N}, 2, 2, d64.data(), 64, nullptr};
// Layout 1 ("422"): two luminance blocks side by side, chroma per two pixels
// of a line; with luminance sampled 1x2 one above the other, chroma per two
// pixels of a column.
template <int N>
constexpr Shape k422{2 * N, N, N, 2, {0, 0}, {0, N}, 2, 1, d64.data(), 64, nullptr};
template <int N>
constexpr Shape k422Column{N, 2 * N, N, 2, {0, N}, {0, 0}, 1, 2, d64.data(), 64, nullptr};
// Layout 3 ("444"): one block per component.
template <int N> constexpr Shape k444{N, N, N, 1, {0}, {0}, 1, 1, d64.data(), 64, nullptr};

// Drawn while the MCU overlaps the picture, as at half size.
void display(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp,
             const Shape& s) {
    reference::display(d, at, lpbits, yp, s,
                       at.X0 < d.sW && at.Y0 < d.sH && at.X0 > -s.w && at.Y0 > -s.h);
}

} // namespace

void Display_YUV411_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    display(d, at, lpbits, yp, k411<2>);
}
void Display_YUV411_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    display(d, at, lpbits, yp, k411<1>);
}
void Display_YUV422_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    display(d, at, lpbits, yp, d.luma_1x2 ? k422Column<2> : k422<2>);
}
void Display_YUV422_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    display(d, at, lpbits, yp, d.luma_1x2 ? k422Column<1> : k422<1>);
}
void Display_YUV444_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    display(d, at, lpbits, yp, k444<2>);
}
void Display_YUV444_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp) {
    display(d, at, lpbits, yp, k444<1>);
}

} // namespace krv

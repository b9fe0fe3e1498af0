// The writers of the fast kernel sets, one for each layout and size: the
// shared colour writer (output/colour_fast.h) instantiated with each
// layout's MCU shape, and the grey writers.
#include "common/kernel_set.h"
#include "common/state.h"
#include "output/display.h"
#include "output/writers.h"

KRV_SET_BEGIN
#include "output/block_fast.h"
#include "output/colour_fast.h"
#include "output/small_fast.h"

namespace {

using detail::Region;

// Whether the MCU of W x H pixels at X0, Y0 is drawn: at full size while it
// starts left of `right` (the picture's width, or for layout 3 the block
// grid's) and above Ymax, at half size while it overlaps the picture.
template <int W, int H, int N> bool overlaps(const Decode& d, const Position& at, int right) {
    if (N == 8) return at.X0 < right && at.Y0 < d.Ymax && at.X0 > -W && at.Y0 > -H;
    return at.X0 < d.sW && at.Y0 < d.sH && at.X0 > -W && at.Y0 > -H;
}

// Each layout provides W x H (the MCU in output pixels), N (the side of each
// luminance block as copied), the luminance blocks' places (bx, by relative
// to X0, Y0 in stored rows, up), the guard that decides whether the MCU is
// drawn, and its conversion (in place, or into the DIB).

// Layout 2 ("411"): four luminance blocks (2 x 2) and one block each of Cb
// and Cr, each chroma sample serving 2 x 2 pixels.  Each luminance block is
// dithered with the whole 8 x 8 matrix; at half size the region uses lines
// 0 ... 3 of it, its columns running across both blocks, and the bottom half
// of the MCU the same lines.
template <int S> struct Layout411 {
    static constexpr int N = S;
    static constexpr int W = 2 * N, H = 2 * N, blocks = 4;
    static constexpr int bx[blocks] = {0, N, 0, N};
    static constexpr int by[blocks] = {N, N, 0, 0};
    using Half = std::conditional_t<N == 8, Region<16, 8, 8, 2, 2, d64, 8, 0>,
                                    Region<8, 4, 4, 2, 2, d64, 8, 0>>;
    static bool in_bounds(const Decode& d, const Position& at) {
        return overlaps<W, H, N>(d, at, d.X);
    }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        // Top half: chroma lines 0 ... N/2 - 1; bottom half: the rest.
        detail::convert_region<Half>(yp, yp + 256, out, 0);
        detail::convert_region<Half>(yp + 128, yp + 256 + 4 * N, out, 2);
    }
};

// Layout 1 ("422"): two luminance blocks side by side, each chroma sample
// serving two pixels of a line.  The dither matrix (8 x 16, or 4 x 8 at half
// size) spans the whole MCU: the right block uses its second half.  The two
// luminance blocks are taken as side by side whatever the file's sampling
// factors say: the layout is classified by block counts.
template <int S> struct Layout422 {
    static constexpr int N = S;
    static constexpr int W = 2 * N, H = N, blocks = 2;
    static constexpr int bx[blocks] = {0, N};
    static constexpr int by[blocks] = {0, 0};
    using Mcu = std::conditional_t<N == 8, Region<16, 8, 8, 2, 1, d128, 8, 64>,
                                   Region<8, 4, 4, 2, 1, d32, 4, 16>>;
    static bool in_bounds(const Decode& d, const Position& at) {
        return overlaps<W, H, N>(d, at, d.X);
    }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Mcu>(yp, yp + 128, out);
    }
};

// Layout 1 with its luminance sampled 1x2: the two blocks lie one above the
// other and each chroma sample serves two pixels of a column; each block is
// dithered with the whole square matrix, as the blocks of layout 2 are.
template <int S> struct Layout422Vertical {
    static constexpr int N = S;
    static constexpr int W = N, H = 2 * N, blocks = 2;
    static constexpr int bx[blocks] = {0, 0};
    static constexpr int by[blocks] = {N, 0};
    using Column = std::conditional_t<N == 8, Region<8, 8, 8, 1, 2, d64, 8, 0>,
                                      Region<4, 4, 4, 1, 2, d16, 4, 0>>;
    static bool in_bounds(const Decode& d, const Position& at) {
        return overlaps<W, H, N>(d, at, d.X);
    }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Column>(yp, yp + 128, out, 0);
        detail::convert_region<Column>(yp + 64, yp + 128 + 4 * N, out, 1);
    }
};

// Layout 3 ("444"): one block per component, chroma at full resolution.
template <int S> struct Layout444 {
    static constexpr int N = S;
    static constexpr int W = N, H = N, blocks = 1;
    static constexpr int bx[blocks] = {0};
    static constexpr int by[blocks] = {0};
    using Mcu = std::conditional_t<N == 8, Region<8, 8, 8, 1, 1, d64, 8, 0>,
                                   Region<4, 4, 4, 1, 1, d16, 4, 0>>;
    static bool in_bounds(const Decode& d, const Position& at) {
        return overlaps<W, H, N>(d, at, d.Xmax);
    }
    template <class Out> static void convert(std::int16_t* yp, const Out& out) {
        detail::convert_region<Mcu>(yp, yp + 64, out);
    }
};

template <int N>
void display_grey(const Decode& d, Position& at, std::uint8_t* lpdib, std::int16_t* y0) {
    detail::copy_block<N, true>(d, lpdib, y0, at.X0, at.Y0);
    detail::advance<N, N>(d, at);
}

template <template <int> class L, int N>
void display_colour(const Decode& d, Position& at, std::uint8_t* lpdib, std::int16_t* yp) {
    detail::display_mcu<L<N>>(d, at, lpdib, yp);
}

template <int N>
void display_422(const Decode& d, Position& at, std::uint8_t* lpdib, std::int16_t* yp) {
    if (d.luma_1x2)
        detail::display_mcu<Layout422Vertical<N>>(d, at, lpdib, yp);
    else
        detail::display_mcu<Layout422<N>>(d, at, lpdib, yp);
}

// At a quarter and an eighth: MCUs of 2 x 2 or 1 x 1 corners.
template <int N>
void display_small_422(const Decode& d, Position& at, std::uint8_t* lpdib, std::int16_t* yp) {
    if (d.luma_1x2)
        detail::display_small<detail::Small<N, 1, 2, 1, 2>>(d, at, lpdib, yp);
    else
        detail::display_small<detail::Small<N, 2, 1, 2, 1>>(d, at, lpdib, yp);
}
template <int N>
constexpr kernels::Writer kSmall411 = detail::display_small<detail::Small<N, 2, 2, 2, 2>>;
template <int N>
constexpr kernels::Writer kSmall444 = detail::display_small<detail::Small<N, 1, 1, 1, 1>>;

} // namespace

const kernels::Writer writers[4][4] = {
    {display_grey<8>, display_422<8>, display_colour<Layout411, 8>, display_colour<Layout444, 8>},
    {display_grey<4>, display_422<4>, display_colour<Layout411, 4>, display_colour<Layout444, 4>},
    {display_grey<2>, display_small_422<2>, kSmall411<2>, kSmall444<2>},
    {display_grey<1>, display_small_422<1>, kSmall411<1>, kSmall444<1>},
};

KRV_SET_END

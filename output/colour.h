// Colour output: the region converter shared by all colour writers, which
// turns luminance and chroma into dithered palette indices, and the writer
// shared by all colour layouts.  Each layout's writer (411.cpp ... 444_4.cpp) is this code
// instantiated with the layout's MCU shape.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "decoder/state.h"
#include "output/block.h"
#include "output/clip.h"
#include "output/display.h"

namespace krv {

// Layout 2 region converters, in place: 16 x 8 pixels (two luminance blocks side
// by side, the right one 64 entries after yp), or at half size 8 x 4 (their 4x4
// corners).  cp: the Cb entry that covers the region's top-left pixel; Cr is 64
// entries further on.
void Do_16x8(std::int16_t* yp, const std::int16_t* cp);
void Do_16x8_4x4(std::int16_t* yp, const std::int16_t* cp);

namespace detail {

// The shape of one region conversion.
//   W x H    pixels of the region;
//   BW       columns of each luminance block used (8, or 4 at half size); the
//            block right of it starts 64 entries later;
//   SX x SY  pixels that share one chroma sample (2 x 2, 2 x 1 or 1 x 1);
//   D        dither table (three sub-tables of D.size() / 3 entries);
//   DB, DH   the dither matrix is stored in halves DB cells wide (row stride
//            DB), the half for columns DB ... 2DB - 1 starting DH entries on;
//            DH = 0 repeats the one matrix across.
template <int W_, int H_, int BW_, int SX_, int SY_, const auto& D_, int DB_, int DH_>
struct Region {
    static constexpr int W = W_, H = H_, BW = BW_, SX = SX_, SY = SY_, DB = DB_, DH = DH_;
    static constexpr const auto& D = D_;
    static constexpr int N = static_cast<int>(D_.size()) / 3;
    static_assert(W % SX == 0 && H % SY == 0 && W <= 2 * BW && W <= 2 * DB);
};

// The lines of one luminance block as vectors of BW 16-bit lanes.  Unsigned
// lanes wrap modulo 2^16 as the 16-bit sums do.
template <int BW> struct Lanes { typedef std::uint16_t V __attribute__((vector_size(2 * BW))); };

// The index tables Ridx, Gidx and Bidx as steps, for the converter:
// for every 16-bit sum s, with v = s >> 6 (arithmetic), the clamped look-up
// Ridx[min(max(v, 0), 255)] + Gidx[...] + Bidx[...] is base plus rise[k] for
// every step k of the three tables whose place the component's v passes
// (v > below[k]).  Read off the tables for every colour frame by
// fill_index_steps, each entry repeated across 16 lanes.
constexpr int kRedSteps = dither::levels_red - 1, kGreenSteps = dither::levels_green - 1,
              kBlueSteps = dither::levels_blue - 1;
constexpr int kSteps = kRedSteps + kGreenSteps + kBlueSteps;
struct IndexSteps {
    std::int16_t base;
    alignas(32) std::int16_t below[kSteps][16];
    alignas(32) std::int16_t rise[kSteps][16];
};
extern IndexSteps steps;
void fill_index_steps();

template <class VS> inline VS broadcast(std::int16_t v) {
    return VS{} + v;
}
template <class VS> inline VS load_lanes(const std::int16_t* p) {
    VS v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lane c of line `Line` of luminance block `Blk`: the region column, and its
// dither cell's entry in R::D.
template <class R> constexpr int column_of(int blk, int c) {
    return blk * R::BW + c;
}
template <class R> constexpr int dither_entry(int line, int col) {
    return R::DB * line + (col / R::DB) * R::DH + col % R::DB;
}

// The chroma samples under the lanes of one block line, each repeated for
// the SX pixels it covers: the samples are read from their row once, only
// those the line uses.
template <class R, int Blk, std::size_t... C>
inline typename Lanes<R::BW>::V chroma_lanes(const std::int16_t* row, std::index_sequence<C...>) {
    using V = typename Lanes<R::BW>::V;
    constexpr int first = R::BW * Blk / R::SX;
    constexpr int n = R::BW / R::SX;
    V v{};
    std::memcpy(&v, row + first, 2 * n);
    if constexpr (R::SX == 1)
        return v;
    else
        return __builtin_shufflevector(v, v, static_cast<int>(C) / R::SX...);
}

// Where a region converter puts the palette indices.  InPlace: over the
// luminance entries, for the block copy.  ToDib: straight into the pixel rows
// of an MCU that lies wholly inside the picture, where the block copy would
// put them; top[i] is the address of the top line of the MCU's luminance
// block i.
struct InPlace {};
struct ToDib {
    std::uint8_t* top[4];
    std::ptrdiff_t stride;
};

// NL lines (1 or 2) of one luminance block, from line Line on, as vectors of
// NL x BW 16-bit lanes: with AVX2 two lines of 8 pixels fill one register.
template <int BW, int NL> struct Group {
    typedef std::uint16_t V __attribute__((vector_size(2 * BW * NL)));
    typedef std::int16_t VS __attribute__((vector_size(2 * BW * NL)));
    typedef std::uint8_t Bytes __attribute__((vector_size(BW * NL)));
};

template <class R, int NL, int Line, int Blk, int Part, std::size_t... C>
constexpr typename Group<R::BW, NL>::V dither_group(std::index_sequence<C...>) {
    return typename Group<R::BW, NL>::V{static_cast<std::uint16_t>(
        R::D[dither_entry<R>(Line + static_cast<int>(C) / R::BW,
                             column_of<R>(Blk, static_cast<int>(C) % R::BW)) +
             Part * R::N])...};
}

// The lines' own vectors of BW lanes one after the other in one vector.
template <class V, int NL, class H> [[gnu::always_inline]] inline V join_lines(const H (&h)[NL]) {
    if constexpr (NL == 1) {
        return h[0];
    } else {
        return [&]<std::size_t... C>(std::index_sequence<C...>) __attribute__((always_inline)) {
            return __builtin_shufflevector(h[0], h[1], C...);
        }
        (std::make_index_sequence<2 * sizeof(H) / sizeof(h[0][0])>{});
    }
}

// NL lines of one luminance block: the sums of every component for all their
// pixels at once (the luminance term formed once a pixel, the chrominance
// terms once a lane of repeated samples, each lane holding the value its
// sample's single term has), then each pixel's palette index: the clamped
// cells of its three sums looked up in Ridx, Gidx and Bidx, added.  The
// look-ups are the tables' steps (IndexSteps), compared in all lanes at once.
template <class R, int NL, int Line, int Blk, class Out>
[[gnu::always_inline]] inline void convert_group(std::int16_t* yp, const std::int16_t* cp,
                                                 [[maybe_unused]] const Out& out,
                                                 [[maybe_unused]] int first) {
    using G = Group<R::BW, NL>;
    using V = typename G::V;
    using VS = typename G::VS;
    using H = typename Lanes<R::BW>::V;
    constexpr auto lanes = std::make_index_sequence<NL * R::BW>{};
    constexpr auto line_lanes = std::make_index_sequence<R::BW>{};
    std::int16_t* const y = yp + 64 * Blk + 8 * Line;
    H hl[NL], hb[NL], hr[NL];
    for (int i = 0; i < NL; ++i) {
        std::memcpy(&hl[i], y + 8 * i, sizeof hl[i]);
        const std::int16_t* const crow = cp + 8 * ((Line + i) / R::SY);
        hb[i] = chroma_lanes<R, Blk>(crow, line_lanes);
        hr[i] = chroma_lanes<R, Blk>(crow + 64, line_lanes);
    }
    const V l = (join_lines<V, NL>(hl) + 128) << 6;
    const V cb = join_lines<V, NL>(hb), cr = join_lines<V, NL>(hr);
    const V r = dither_group<R, NL, Line, Blk, 0>(lanes) + 90 * cr + l;
    const V g = dither_group<R, NL, Line, Blk, 1>(lanes) - 21 * cb - 46 * cr + l;
    const V b = dither_group<R, NL, Line, Blk, 2>(lanes) + 113 * cb + l;
    const VS vr = reinterpret_cast<VS>(r) >> 6, vg = reinterpret_cast<VS>(g) >> 6,
             vb = reinterpret_cast<VS>(b) >> 6;
    // Each table rises by the same amount at every step (one palette level):
    // the steps a sum passes are counted (a comparison gives -1) and the
    // count taken times that rise.
    auto passed = [&]<int First, int... K>(const VS& v, std::integer_sequence<int, K...>)
        __attribute__((always_inline)) {
        return (VS{} - ... - (v > load_lanes<VS>(steps.below[First + K])));
    };
    const VS nr = passed.template operator()<0>(vr, std::make_integer_sequence<int, kRedSteps>{});
    const VS ng =
        passed.template operator()<kRedSteps>(vg, std::make_integer_sequence<int, kGreenSteps>{});
    const VS nb = passed.template operator()<kRedSteps + kGreenSteps>(
        vb, std::make_integer_sequence<int, kBlueSteps>{});
    const VS sum = broadcast<VS>(steps.base) + nr * broadcast<VS>(steps.rise[0][0]) +
                   ng * broadcast<VS>(steps.rise[kRedSteps][0]) +
                   nb * broadcast<VS>(steps.rise[kRedSteps + kGreenSteps][0]);
    for (int i = 0; i < NL; ++i) {
        if constexpr (std::is_same_v<Out, ToDib>) {
            // Indices are below 240: each lane's low byte is the pixel.
            const typename G::Bytes px = __builtin_convertvector(sum, typename G::Bytes);
            std::memcpy(out.top[first + Blk] - (Line + i) * out.stride,
                        reinterpret_cast<const std::uint8_t*>(&px) + R::BW * i, R::BW);
        } else {
            std::memcpy(y + 8 * i, reinterpret_cast<const std::int16_t*>(&sum) + R::BW * i,
                        2 * R::BW);
        }
    }
}

template <class R, int NL, class Out>
[[gnu::always_inline]] inline void convert_groups(std::int16_t* yp, const std::int16_t* cp,
                                                  const Out& out, int first) {
    static_assert(R::W % R::BW == 0 && R::BW % R::SX == 0 && R::H % NL == 0);
    constexpr int blocks = R::W / R::BW;
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
        (convert_group<R, NL, NL*(I / blocks), I % blocks>(yp, cp, out, first), ...);
    }
    (std::make_integer_sequence<int, R::H / NL * blocks>{});
}

#if defined(__x86_64__) && defined(__GNUC__)
// Processors of the AVX2 generation convert two lines a vector.
template <class R, class Out>
__attribute__((target("avx2"), noinline)) void
convert_region_avx2(std::int16_t* yp, const std::int16_t* cp, const Out& out, int first) {
    convert_groups<R, 2>(yp, cp, out, first);
}
bool have_avx2();
#endif

// Converts the region, straight-line: every line of every luminance block,
// the dither offsets of every cell compile-time constants.  `first` is the
// MCU's number of the region's first luminance block, for ToDib.  Each
// luminance entry is read before it is overwritten and the chroma is only
// read, so the order of the lines is free.
template <class R, class Out = InPlace>
inline void convert_region(std::int16_t* yp, const std::int16_t* cp, const Out& out = {},
                           int first = 0) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (have_avx2()) return convert_region_avx2<R>(yp, cp, out, first);
#endif
    convert_groups<R, 1>(yp, cp, out, first);
}

// The writer of one colour layout.  L provides:
//   W, H       the MCU's size in output pixels;
//   N          the side of each luminance block as copied (8, or 4 at half size);
//   blocks     the number of luminance blocks, which come first in the buffer;
//   bx, by     where each of them goes, relative to X0, Y0 (stored rows, up);
//   in_bounds  whether the MCU at X0, Y0 is to be drawn at all;
//   convert    the colour conversion of the MCU's luminance blocks, in place
//              or, for an MCU wholly inside the picture, into the DIB.
template <class L> inline void display_mcu(std::uint8_t* lpdib, std::int16_t* yp) {
    if (L::in_bounds()) {
        if (gray_only) {
            // Grey output of a colour file: the chroma blocks are not read.
            for (int i = 0; i < L::blocks; ++i)
                shift_clip_n<L::N>(yp + 64 * i);
        } else {
            // An MCU wholly inside the picture takes its indices straight
            // into the pixel rows, where the block copy would put them.
            ToDib out{{}, Xsize};
            bool inside = true;
            for (int i = 0; i < L::blocks; ++i) {
                const int r0 = static_cast<std::int16_t>(Y0 + L::by[i]);
                const int c0 = static_cast<std::int16_t>(X0 + L::bx[i]);
                inside = inside && r0 >= 0 && r0 + L::N <= sH && c0 >= 0 && c0 + L::N <= sW;
                out.top[i] = lpdib + (r0 + L::N - 1) * out.stride + c0;
            }
            if (inside) {
                L::convert(yp, out);
                advance<L::W, L::H>();
                return;
            }
            L::convert(yp, InPlace{});
        }
        for (int i = 0; i < L::blocks; ++i)
            copy_block<L::N>(lpdib, yp + 64 * i, static_cast<std::int16_t>(X0 + L::bx[i]),
                             static_cast<std::int16_t>(Y0 + L::by[i]));
    }
    advance<L::W, L::H>();
}

} // namespace detail
} // namespace krv

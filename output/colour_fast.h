// Colour output of the fast kernel sets: the region converter shared by all
// colour writers, which turns luminance and chroma into dithered palette
// indices as many block lines per vector as fill it, and the writer shared
// by all colour layouts (output/writers_fast.cpp instantiates it with each
// layout's MCU shape).  Included inside a kernel set's region
// (common/kernel_set.h), after common/state.h and output/display.h.
#pragma once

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

// v in every lane.
template <class VS, std::int16_t v> constexpr VS splat() {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return VS{(static_cast<void>(I), v)...};
    }
    (std::make_index_sequence<sizeof(VS) / sizeof(v)>{});
}

// The palette index of the cells of three 16-bit sums, in every lane at
// once: each sum shifted right by 6 (arithmetic) and clamped to 0 ... 255 is
// a red, green or blue value v, and the index is Ridx[v] + Gidx[v] + Bidx[v]
// of the three.  Each table is a level, floor(L v / 256) for L levels,
// weighed by its place in the palette; L v stays below 2^16 for v <= 255, so
// the level is a 16-bit product shifted down.
template <int Levels, class V, class VS> [[gnu::always_inline]] inline VS level_of(VS s) {
    VS v = s >> 6;
    constexpr VS top = splat<VS, 255>();
    v = v < 0 ? VS{} : v;
    v = v > top ? top : v;
    return reinterpret_cast<VS>((reinterpret_cast<V>(v) * static_cast<std::uint16_t>(Levels)) >> 8);
}
template <class V, class VS> [[gnu::always_inline]] inline VS palette_index(VS r, VS g, VS b) {
    using namespace dither;
    return level_of<levels_red, V>(r) * static_cast<std::int16_t>(weight_red) +
           level_of<levels_green, V>(g) * static_cast<std::int16_t>(weight_green) +
           level_of<levels_blue, V>(b);
}

// Lane c of line `Line` of luminance block `Blk`: the region column, and its
// dither cell's entry in R::D.
template <class R> constexpr int column_of(int blk, int c) {
    return blk * R::BW + c;
}
template <class R> constexpr int dither_entry(int line, int col) {
    return R::DB * line + (col / R::DB) * R::DH + col % R::DB;
}

// One chroma line of the region (its eight entries; the region uses the
// first W / SX): the chrominance term of each sample in each of the three
// sums, the JFIF factors 1.402, 0.344, 0.714 and 1.772 scaled by 64 (21 for
// the Cb factor of green).  Formed once a sample, in 16 bits.
typedef std::uint16_t ChromaLine __attribute__((vector_size(16)));
struct ChromaTerms {
    ChromaLine r, g, b;
};
[[gnu::always_inline]] inline ChromaTerms chroma_terms(const std::int16_t* cb) {
    ChromaLine u, v;
    std::memcpy(&u, cb, sizeof u);
    std::memcpy(&v, cb + 64, sizeof v); // Cr
    return {90 * v, ChromaLine{} - 21 * u - 46 * v, 113 * u};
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

// NL lines (1, 2 or 4) of one luminance block, from line Line on, as vectors
// of NL x BW 16-bit lanes: with AVX2 two lines of 8 pixels, or four of 4,
// fill one register.
template <int BW, int NL> struct Group {
    typedef std::uint16_t V __attribute__((vector_size(2 * BW * NL)));
    typedef std::int16_t VS __attribute__((vector_size(2 * BW * NL)));
    typedef std::uint8_t Bytes __attribute__((vector_size(BW * NL)));
};

// The group's dither offsets, with the luminance level shift (128, scaled by
// 64) added.
template <class R, int NL, int Line, int Blk, int Part, std::size_t... C>
constexpr typename Group<R::BW, NL>::V dither_group(std::index_sequence<C...>) {
    return typename Group<R::BW, NL>::V{static_cast<std::uint16_t>(
        (128 << 6) + R::D[dither_entry<R>(Line + static_cast<int>(C) / R::BW,
                                          column_of<R>(Blk, static_cast<int>(C) % R::BW)) +
                          Part * R::N])...};
}

// The chroma terms under the group's lanes, each sample's repeated for the
// SX pixels of a line it covers: lane c (line Line + c / BW of the region)
// takes the term of sample (BW Blk + c % BW) / SX of its chroma line, the
// first or the second of the group's (a group spans two at most).
template <class R, int NL, int Line, int Blk, std::size_t... C>
[[gnu::always_inline]] inline typename Group<R::BW, NL>::V
spread(ChromaLine first, ChromaLine second, std::index_sequence<C...>) {
    static_assert(NL <= 2 * R::SY);
    return __builtin_shufflevector(first, second,
                                   ((Line + static_cast<int>(C) / R::BW) / R::SY - Line / R::SY) *
                                           8 +
                                       (R::BW * Blk + static_cast<int>(C) % R::BW) / R::SX...);
}

// NL lines of one luminance block: the three sums of every pixel at once
// (dither offset, chroma term and luminance term), then each pixel's palette
// index.  t holds the terms of the region's chroma lines.
template <class R, int NL, int Line, int Blk, class Out, std::size_t T>
[[gnu::always_inline]] inline void convert_group(std::int16_t* yp, const ChromaTerms (&t)[T],
                                                 [[maybe_unused]] const Out& out,
                                                 [[maybe_unused]] int first) {
    using G = Group<R::BW, NL>;
    using V = typename G::V;
    using VS = typename G::VS;
    constexpr auto lanes = std::make_index_sequence<NL * R::BW>{};
    std::int16_t* const y = yp + 64 * Blk + 8 * Line;
    V l;
    if constexpr (R::BW == 8) {
        std::memcpy(&l, y, sizeof l); // the NL lines lie one after the other
    } else {
        typedef std::uint16_t H __attribute__((vector_size(2 * R::BW)));
        H h[NL];
        for (int i = 0; i < NL; ++i)
            std::memcpy(&h[i], y + 8 * i, sizeof h[i]);
        if constexpr (NL == 1) {
            l = h[0];
        } else if constexpr (NL == 2) {
            l = __builtin_shufflevector(h[0], h[1], 0, 1, 2, 3, 4, 5, 6, 7);
        } else {
            static_assert(NL == 4);
            const auto a = __builtin_shufflevector(h[0], h[1], 0, 1, 2, 3, 4, 5, 6, 7);
            const auto b = __builtin_shufflevector(h[2], h[3], 0, 1, 2, 3, 4, 5, 6, 7);
            l = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        }
    }
    l <<= 6;
    const ChromaTerms& a = t[Line / R::SY];
    const ChromaTerms& b = t[(Line + NL - 1) / R::SY];
    const V r =
        dither_group<R, NL, Line, Blk, 0>(lanes) + spread<R, NL, Line, Blk>(a.r, b.r, lanes) + l;
    const V g =
        dither_group<R, NL, Line, Blk, 1>(lanes) + spread<R, NL, Line, Blk>(a.g, b.g, lanes) + l;
    const V bl =
        dither_group<R, NL, Line, Blk, 2>(lanes) + spread<R, NL, Line, Blk>(a.b, b.b, lanes) + l;
    const VS sum = palette_index<V, VS>(reinterpret_cast<VS>(r), reinterpret_cast<VS>(g),
                                        reinterpret_cast<VS>(bl));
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
    static_assert(NL == 1 || R::BW * NL <= 16);
    constexpr int blocks = R::W / R::BW;
    // Every chroma line's terms first, before anything is written.
    ChromaTerms t[R::H / R::SY];
    for (int k = 0; k < R::H / R::SY; ++k)
        t[k] = chroma_terms(cp + 8 * k);
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
        (convert_group<R, NL, NL*(I / blocks), I % blocks>(yp, t, out, first), ...);
    }
    (std::make_integer_sequence<int, R::H / NL * blocks>{});
}

// Converts the region, straight-line: every line of every luminance block,
// the dither offsets of every cell compile-time constants.  `first` is the
// MCU's number of the region's first luminance block, for ToDib.  Each
// luminance entry is read before it is overwritten and the chroma is only
// read, so the order of the lines is free.
template <class R, class Out = InPlace>
inline void convert_region(std::int16_t* yp, const std::int16_t* cp, const Out& out = {},
                           int first = 0) {
    // As many block lines as fill one register (two of 8 pixels with AVX2,
    // four of 4 where they share two chroma lines), one of 8 otherwise.
    constexpr int fill = (KRV_SET_WIDE ? 16 : 8) / R::BW;
    constexpr int lines = fill < 2 * R::SY ? fill : 2 * R::SY;
    convert_groups<R, lines>(yp, cp, out, first);
}

// The writer of one colour layout.  L provides:
//   W, H       the MCU's size in output pixels;
//   N          the side of each luminance block as copied (8, or 4 at half size);
//   blocks     the number of luminance blocks, which come first in the buffer;
//   bx, by     where each of them goes, relative to X0, Y0 (stored rows, up);
//   in_bounds  whether the MCU at X0, Y0 is to be drawn at all;
//   convert    the colour conversion of the MCU's luminance blocks, in place
//              or, for an MCU wholly inside the picture, into the DIB.
template <class L>
inline void display_mcu(const Decode& d, Position& at, std::uint8_t* lpdib, std::int16_t* yp) {
    if (L::in_bounds(d, at)) {
        // Where luminance block i goes.
        auto row = [&at](int i) { return static_cast<std::int16_t>(at.Y0 + L::by[i]); };
        auto col = [&at](int i) { return static_cast<std::int16_t>(at.X0 + L::bx[i]); };
        if (d.gray_only) {
            // Grey output of a colour file: the chroma blocks are not read.
            for (int i = 0; i < L::blocks; ++i)
                copy_block<L::N, true>(d, lpdib, yp + 64 * i, col(i), row(i));
            advance<L::W, L::H>(d, at);
            return;
        }
        // An MCU wholly inside the picture takes its indices straight into
        // the pixel rows, where the block copy would put them.
        // Turned or mirrored, the block copy places them.
        bool inside = d.orient == 1;
        for (int i = 0; i < L::blocks; ++i)
            inside = inside && block_inside<L::N>(d, row(i), col(i));
        if (inside) {
            ToDib out{{}, d.Xsize};
            for (int i = 0; i < L::blocks; ++i)
                out.top[i] = lpdib + (row(i) + L::N - 1) * out.stride + col(i);
            L::convert(yp, out);
            advance<L::W, L::H>(d, at);
            return;
        }
        L::convert(yp, InPlace{});
        for (int i = 0; i < L::blocks; ++i)
            copy_block<L::N>(d, lpdib, yp + 64 * i, col(i), row(i));
    }
    advance<L::W, L::H>(d, at);
}

} // namespace detail

// The inverse DCTs of the fast kernel sets, bit for bit the reference
// transforms (2d_ref.cpp): the two-dimensional form of B. G. Lee's recursive
// fast cosine transform, in vectors.  Every table product is formed by
// multiplications that give it exactly (exact_product.h), a row of lanes at a
// time, except in the baseline 4x4 transform, where look-ups measure quicker;
// 1/2 is a rounded halving.
//
// How it is computed.  The block stays where it is, one row of eight 16-bit
// lanes per vector (with AVX2, two rows per 16-lane vector for the full
// transform, and the whole 4x4 corner in one), for the whole transform.  At the N-point level the
// block holds (8/N)^2 independent N x N problems interleaved with stride s = 8/N: entry (i, j) of
// the problem with offsets (rho, gamma) is the block's (rho + s*i, gamma + s*j).  The parity split
// of a problem is again such an interleaving with stride 2s, and each level writes its results
// where its inputs were, so all problems of a level are solved at once, lane by lane:
//   - pre-additions for the 8- and 4-point levels (rows: a shift of lanes;
//     columns: whole vectors);
//   - for the 2-, 4- and 8-point levels in turn, the level's products and its
//     butterflies.
// Additions and subtractions work on 16-bit lanes and wrap as 16-bit
// registers do.  The order of the independent operations differs from the
// recursive form; every value computed is the same.
//
// All shapes come from templates over the grid size G (8 for the full
// transform, 4 for the half-size one, which is the 4-point kernel alone) and
// the level N, with every lane pattern a compile-time constant.
#include "common/kernel_set.h"

#include "idct/2d.h"
#include "idct/2dtbl.h"

KRV_SET_BEGIN
#include "idct/exact_product.h"

namespace {

using i16 = std::int16_t;
using u16 = std::uint16_t;

// Eight 16-bit lanes.  Unsigned lanes make every addition and subtraction
// wrap modulo 2^16; the signed view gives the arithmetic right shifts.
typedef u16 V __attribute__((vector_size(16)));
typedef i16 VS __attribute__((vector_size(16)));

#define KRV_INLINE [[gnu::always_inline]] inline
#define KRV_INLINE_LAMBDA __attribute__((always_inline))

// f.operator()<0>(), ..., f.operator()<N-1>(), in this order.
template <int N, class F> KRV_INLINE void unroll(F&& f) {
    [&]<int... I>(std::integer_sequence<int, I...>) KRV_INLINE_LAMBDA {
        (f.template operator()<I>(), ...);
    }
    (std::make_integer_sequence<int, N>{});
}

// Lane permutation of v (and of a zero vector, lanes 8 to 15) by Map::lane(0..7).
template <class Map, int... L> KRV_INLINE V shuffle(V v, std::integer_sequence<int, L...>) {
    return __builtin_shufflevector(v, V{}, Map::lane(L)...);
}
template <class Map> KRV_INLINE V shuffle(V v) {
    return shuffle<Map>(v, std::make_integer_sequence<int, 8>{});
}
// v shifted up by n lanes, zeros shifted in.
template <int n> struct ShiftUp {
    static constexpr int lane(int l) { return l >= n ? l - n : 8; }
};
template <class Map, int... L> constexpr V laneMask(std::integer_sequence<int, L...>) {
    return V{static_cast<u16>(Map::lane(L) ? 0xFFFF : 0)...};
}
template <class Map> constexpr V laneMask() {
    return laneMask<Map>(std::make_integer_sequence<int, 8>{});
}

template <class T> KRV_INLINE T half(T v) {
    using S = typename exact::Signed<T>::type;
    return reinterpret_cast<T>(reinterpret_cast<S>(v + 1) >> 1);
}

constexpr int kCo1 = pair::Co1;
using pair::cross;
using pair::single;

// The rows of a G x G corner of the block, G vectors (lanes beyond G unused).
template <int G> struct Rows { V r[G]; };

#include "idct/products_fast.h"

template <int G, class Table> KRV_INLINE void products(Rows<G>& m) {
    if constexpr (!KRV_SET_WIDE && G == 4) return tableProducts<G, Table>(m);
    using Us = Units<G, Table>;
    unroll<Us::count>([&]<int I>() KRV_INLINE_LAMBDA {
        constexpr Unit u = Us::list[I];
        constexpr auto lanes = std::make_integer_sequence<int, 8>{};
        scatter<u>(m.r, exact::product<V, UnitLanes<Table, u>>(gather<u>(m.r, lanes)));
    });
}

// The products of level N on a grid of size G: with stride s, an entry whose
// row block r/s and column block c/s are (even, odd) takes its column
// constant, (odd, even) its row constant, (odd, odd) the product constant
// (a halving at N = 2, done on the vectors in combine).
template <int G, int N> struct LevelProducts {
    static constexpr int at(int r, int c) {
        constexpr int s = G / N;
        if (r >= G || c >= G) return -1;
        const int kr = r / s, kc = c / s;
        const int y = kr / 2, x = kc / 2;
        if (kr % 2 == 0) return kc % 2 ? single(N, x) : -1;
        if (kc % 2 == 0) return single(N, y);
        return N == 2 ? -1 : cross(N, y, x);
    }
};

// Pre-scaling of the full transform: 1/sqrt(2) on row 0 and column 0, the DC
// entry (which meets it twice) halved separately.
struct PreScale {
    static constexpr int at(int r, int c) { return (r == 0) != (c == 0) ? kCo1 : -1; }
};

// Odd pre-additions of level N, in every problem of the grid: in index terms
// a[j] += a[j - 2] for odd j >= 3 (old values), first along rows, then along
// columns; in the grid, lanes and rows whose block index /s is odd and at
// least 3 take the one 2s before.
template <int G, int N> struct PreAddLanes {
    static constexpr int s = G / N;
    static constexpr int lane(int l) {
        const int k = l / s;
        return l < G && k % 2 == 1 && k >= 3;
    }
};
template <int G, int N> KRV_INLINE V preaddLanes(V row) {
    constexpr V mask = laneMask<PreAddLanes<G, N>>();
    return row + (shuffle<ShiftUp<2 * (G / N)>>(row) & mask);
}
template <int G, int N> KRV_INLINE void preadd(Rows<G>& m) {
    unroll<G>([&]<int R>() KRV_INLINE_LAMBDA { m.r[R] = preaddLanes<G, N>(m.r[R]); });
    constexpr int s = G / N;
    // Rows from the top down, so that each sum takes the old value below it.
    unroll<G>([&]<int I>() KRV_INLINE_LAMBDA {
        constexpr int r = G - 1 - I;
        constexpr int k = r / s;
        if constexpr (k % 2 == 1 && k >= 3) m.r[r] = m.r[r] + m.r[r - 2 * s];
    });
}

// The butterflies of level N, after its products.  A row of a problem's
// even-row results holds R00 and t01 in alternating lane blocks of s; output
// lane l (block k = l/s, offset g = l % s) needs A(x) = R00 + t01 for k < N/2
// (x = k) and B(x) = R00 - t01 for k >= N/2 (x = N-1-k), both taken from lanes
// g + 2sx and g + 2sx + s.  The odd-row results give P and Q the same way, and
// the output rows are A+P | B+Q and A-P | B-Q.
template <int G, int N, int Part> struct CombineLanes {
    static constexpr int s = G / N;
    static constexpr int lane(int l) {
        if (l >= G) return l;
        const int k = l / s, g = l % s;
        const int x = k < N / 2 ? k : N - 1 - k;
        return g + 2 * s * x + (Part == 1 ? s : 0);
    }
};
template <int G, int N> struct SecondHalf {
    static constexpr int s = G / N;
    static constexpr int lane(int l) { return l < G && l / s >= N / 2; }
};

// (a, b) -> a + b on the first half of the lane blocks, a - b on the second;
// at N = 2 the odd rows' b is R11, which meets 1/2 as a rounded halving.
template <int G, int N, bool Halve> KRV_INLINE V sumDiff(V row) {
    constexpr V neg = laneMask<SecondHalf<G, N>>();
    const V a = shuffle<CombineLanes<G, N, 0>>(row);
    V b = shuffle<CombineLanes<G, N, 1>>(row);
    if constexpr (Halve) b = half(b);
    b = (b ^ neg) - neg;
    return a + b;
}

template <int G, int N> KRV_INLINE void combine(Rows<G>& m) {
    constexpr int s = G / N;
    Rows<G> out;
    unroll<G>([&]<int R0>() KRV_INLINE_LAMBDA {
        if constexpr ((R0 / s) % 2 == 0) {
            constexpr int rho = R0 % s, y = R0 / s / 2;
            const V ab = sumDiff<G, N, false>(m.r[R0]);
            const V pq = sumDiff<G, N, N == 2>(m.r[R0 + s]);
            out.r[rho + s * y] = ab + pq;
            out.r[rho + s * (N - 1 - y)] = ab - pq;
        }
    });
    m = out;
}

struct Reverse4 {
    static constexpr int lane(int l) { return l < 4 ? 3 - l : 11 - l; }
};

// The 8-point butterflies of the full transform, where the lane blocks are
// single lanes.  Taking two rows u0, u1 apart into their even and odd lanes
// puts R00 of both against t01 of both: a = A of u0 | A of u1, and b the same
// for B, each half reversed already for the mirrored outputs.
KRV_INLINE void sumDiff8(V u0, V u1, V& a, V& b) {
    const V e = __builtin_shufflevector(u0, u1, 0, 2, 4, 6, 8, 10, 12, 14);
    const V o = __builtin_shufflevector(u0, u1, 1, 3, 5, 7, 9, 11, 13, 15);
    a = e + o;
    b = shuffle<Reverse4>(e - o);
}
// Output rows from a (or a + p) and b (or b + q): the first halves for the
// row of u0, the second halves for the row of u1.
KRV_INLINE V join0(V a, V b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
}

#if !KRV_SET_WIDE // (the avx2 set has combine8Store)
KRV_INLINE V join1(V a, V b) {
    return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}
template <> KRV_INLINE void combine<8, 8>(Rows<8>& m) {
    Rows<8> out;
    unroll<2>([&]<int Y2>() KRV_INLINE_LAMBDA {
        constexpr int y = 2 * Y2; // output rows y, y + 1 and their mirrors
        V a, b, p, q;
        sumDiff8(m.r[2 * y], m.r[2 * y + 2], a, b);
        sumDiff8(m.r[2 * y + 1], m.r[2 * y + 3], p, q);
        const V s1 = a + p, d1 = a - p, s2 = b + q, d2 = b - q;
        out.r[y] = join0(s1, s2);
        out.r[y + 1] = join1(s1, s2);
        out.r[7 - y] = join0(d1, d2);
        out.r[6 - y] = join1(d1, d2);
    });
    m = out;
}
#endif

// The one-dimensional 8-point kernel on one row, lanes as columns: the lane
// steps of every level, with nothing from other rows.
KRV_INLINE V kernel1(V row) {
    Rows<1> m{{preaddLanes<8, 4>(preaddLanes<8, 8>(row))}};
    products<1, LevelProducts<8, 2>>(m);
    m.r[0] = sumDiff<8, 2, false>(m.r[0]);
    products<1, LevelProducts<8, 4>>(m);
    m.r[0] = sumDiff<8, 4, false>(m.r[0]);
    products<1, LevelProducts<8, 8>>(m);
    V a, b;
    sumDiff8(m.r[0], V{}, a, b);
    return join0(a, b);
}

// Pre-scaling of a first row (or, transposed, a first column): 1/sqrt(2) on
// lanes 1 to 7, lane 0 halved.
KRV_INLINE V prescale1(V row) {
    const i16 dc = static_cast<i16>(row[0]);
    Rows<1> m{{row}};
    products<1, PreScale>(m);
    m.r[0][0] = static_cast<u16>(static_cast<i16>(dc + 1) >> 1);
    return m.r[0];
}

KRV_INLINE V quarter(V v) {
    return reinterpret_cast<V>(reinterpret_cast<VS>(v) >> 2);
}

KRV_INLINE bool isZero(V v) {
    const V t = v | __builtin_shufflevector(v, v, 4, 5, 6, 7, 4, 5, 6, 7);
    std::uint64_t w;
    std::memcpy(&w, &t, sizeof w);
    return w == 0;
}

// Whole block rows in (for G = 4 the lanes beyond the corner ride along
// unused), the G x G corner out.
template <int G> KRV_INLINE void load(Rows<G>& m, const i16* x) {
    unroll<G>([&]<int R>() KRV_INLINE_LAMBDA { std::memcpy(&m.r[R], x + 8 * R, 16); });
}
template <int G> KRV_INLINE void store(i16* x, const Rows<G>& m) {
    unroll<G>([&]<int R>() KRV_INLINE_LAMBDA { std::memcpy(x + 8 * R, &m.r[R], 2 * G); });
}

// The kernel of the grid's size on the whole grid: pre-additions of every
// level above 2, then products and butterflies from the 2-point level up.
template <int G> KRV_INLINE void kernel(Rows<G>& m) {
    if constexpr (G == 8) preadd<G, 8>(m);
    preadd<G, 4>(m);
    products<G, LevelProducts<G, 2>>(m);
    combine<G, 2>(m);
    products<G, LevelProducts<G, 4>>(m);
    combine<G, 4>(m);
    if constexpr (G == 8) {
        products<G, LevelProducts<G, 8>>(m);
        combine<G, 8>(m);
    }
}

// Pre-scaling of the whole block.  Column 0 below the DC entry is gathered
// into one vector (lanes 0 to 6 for rows 1 to 7) so that its seven products
// take one vector, not seven.
struct FirstRowLanes {
    static constexpr int pair(int i) { return i % 8 == 0 ? -1 : kCo1; }
};
struct FirstColumnLanes {
    static constexpr int pair(int i) { return i < 7 ? kCo1 : -1; }
};
KRV_INLINE void prescale(Rows<8>& m) {
    const i16 dc = static_cast<i16>(m.r[0][0]);
    V column = [&]<int... R>(std::integer_sequence<int, R...>) KRV_INLINE_LAMBDA {
        return V{m.r[R + 1][0]..., 0};
    }
    (std::make_integer_sequence<int, 7>{});
    m.r[0] = exact::product<V, FirstRowLanes>(m.r[0]);
    column = exact::product<V, FirstColumnLanes>(column);
    unroll<7>([&]<int R>() KRV_INLINE_LAMBDA { m.r[R + 1][0] = column[R]; });
    m.r[0][0] = static_cast<u16>(static_cast<i16>(dc + 1) >> 1);
}

// The full kernel with AVX2: the block as four 16-lane vectors, each two
// adjacent rows (2p, 2p + 1), so that every lane step above works on two rows
// at once and every product vector is full.  The row steps of the 2- and
// 4-point levels join rows 2p with rows 2p + s and write rows again in
// adjacent pairs (s = 4, 2 is even); the 8-point level joins rows 2y and
// 2y + 1, so it takes the rows paired (0, 2), (1, 3), (4, 6), (5, 7).
#if KRV_SET_WIDE
using W = exact::V16;
typedef i16 WS __attribute__((vector_size(32)));

// Map::lane on each half.
template <class Map> constexpr int lane16(int l) {
    const int k = Map::lane(l % 8);
    return k < 8 ? 8 * (l / 8) + k : 16;
}
template <class Map, int... L> KRV_INLINE W shuffle16(W w, std::integer_sequence<int, L...>) {
    return __builtin_shufflevector(w, W{}, lane16<Map>(L)...);
}
template <class Map> KRV_INLINE W shuffle16(W w) {
    return shuffle16<Map>(w, std::make_integer_sequence<int, 16>{});
}
template <class Map, int... L> constexpr W laneMask16(std::integer_sequence<int, L...>) {
    return W{static_cast<u16>(Map::lane(L % 8) ? 0xFFFF : 0)...};
}
template <class Map> constexpr W laneMask16() {
    return laneMask16<Map>(std::make_integer_sequence<int, 16>{});
}
template <int N> KRV_INLINE W preaddLanes16(W w) {
    constexpr W mask = laneMask16<PreAddLanes<8, N>>();
    return w + (shuffle16<ShiftUp<2 * (8 / N)>>(w) & mask);
}
template <int N, bool Halve> KRV_INLINE W sumDiff16(W w) {
    constexpr W neg = laneMask16<SecondHalf<8, N>>();
    const W a = shuffle16<CombineLanes<8, N, 0>>(w);
    W b = shuffle16<CombineLanes<8, N, 1>>(w);
    if constexpr (Halve) b = half(b);
    b = (b ^ neg) - neg;
    return a + b;
}

template <class Table, int P> struct PairLanes {
    static constexpr int pair(int i) { return Table::at(2 * P + i / 8, i % 8); }
};
template <class Table> KRV_INLINE void products16(W* p) {
    unroll<4>([&]<int P>() KRV_INLINE_LAMBDA {
        if constexpr (Units<8, Table>::halves(2 * P) || Units<8, Table>::halves(2 * P + 1))
            p[P] = exact::product<W, PairLanes<Table, P>>(p[P]);
    });
}

// Row steps of level N = 2, 4 (see combine).
template <int N> KRV_INLINE void combine16(W* p) {
    constexpr int s = 8 / N;
    W out[4];
    unroll<4>([&]<int P>() KRV_INLINE_LAMBDA {
        constexpr int r0 = 2 * P;
        if constexpr ((r0 / s) % 2 == 0) {
            constexpr int rho = r0 % s, y = r0 / s / 2;
            const W ab = sumDiff16<N, false>(p[P]);
            const W pq = sumDiff16<N, N == 2>(p[(r0 + s) / 2]);
            out[(rho + s * y) / 2] = ab + pq;
            out[(rho + s * (N - 1 - y)) / 2] = ab - pq;
        }
    });
    unroll<4>([&]<int P>() KRV_INLINE_LAMBDA { p[P] = out[P]; });
}

KRV_INLINE W quarter16(W w) {
    return reinterpret_cast<W>(reinterpret_cast<WS>(w) >> 2);
}

// The 8-point level's row steps, the final shift and the store: rows (2y, 2y
// + 2) against (2y + 1, 2y + 3) give output rows (y, y + 1) and (7 - y, 6 - y).
KRV_INLINE void combine8Store(const W* p, i16* x) {
    unroll<2>([&]<int H>() KRV_INLINE_LAMBDA {
        const W even = __builtin_shufflevector(p[2 * H], p[2 * H + 1], 0, 1, 2, 3, 4, 5, 6, 7, 16,
                                               17, 18, 19, 20, 21, 22, 23);
        const W odd = __builtin_shufflevector(p[2 * H], p[2 * H + 1], 8, 9, 10, 11, 12, 13, 14, 15,
                                              24, 25, 26, 27, 28, 29, 30, 31);
        const W ab = sumDiff16<8, false>(even), pq = sumDiff16<8, false>(odd);
        const W top = quarter16(ab + pq), bottom = quarter16(ab - pq);
        const W down = __builtin_shufflevector(bottom, bottom, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
                                               2, 3, 4, 5, 6, 7);
        std::memcpy(x + 16 * H, &top, 32);       // rows 2H, 2H + 1
        std::memcpy(x + 48 - 16 * H, &down, 32); // rows 6 - 2H, 7 - 2H
    });
}

// The kernel on the pre-scaled block, with the final shift, into x.
KRV_INLINE void kernelPairsStore(const Rows<8>& m, i16* x) {
    W p[4];
    unroll<4>([&]<int P>() KRV_INLINE_LAMBDA {
        p[P] = __builtin_shufflevector(m.r[2 * P], m.r[2 * P + 1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                       11, 12, 13, 14, 15);
        p[P] = preaddLanes16<4>(preaddLanes16<8>(p[P]));
    });
    // Odd rows 3, 5, 7 take the old odd row two above (8-point level), then
    // rows 6, 7 take rows 2, 3 (4-point level).
    constexpr W second = {0,      0,      0,      0,      0,      0,      0,      0,
                          0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    p[3] += p[2] & second;
    p[2] += p[1] & second;
    p[1] += p[0] & second;
    p[3] += p[1];
    products16<LevelProducts<8, 2>>(p);
    combine16<2>(p);
    products16<LevelProducts<8, 4>>(p);
    combine16<4>(p);
    products16<LevelProducts<8, 8>>(p);
    combine8Store(p, x);
}

// The 4x4 transform with AVX2: the corner in one 16-lane vector, each row in
// a quarter of four lanes, rows 0 and 2 in the first eight lanes and rows 1
// and 3 in the second, so that each level's products are one vector and its
// row steps join quarters.  (Without AVX2 the table look-ups measure quicker
// for this transform.)
constexpr int quarterRow(int q) {
    constexpr int rows[4] = {0, 2, 1, 3};
    return rows[q];
}
template <class Table> struct QuarterLanes {
    static constexpr int pair(int g) { return Table::at(quarterRow(g / 4), g % 4); }
};
// Map::lane (on four lanes) in every quarter.
template <class Map> struct PerQuarter {
    static constexpr int lane(int l) { return l / 4 * 4 + Map::lane(l % 4); }
};
// In every eight lanes, the two quarters exchanged.
struct SwapQuarters {
    static constexpr int lane(int l) { return l ^ 4; }
};
// The lanes g for which Pred::lane(g) holds, as a mask.
template <class Pred, int... L> constexpr W maskOf(std::integer_sequence<int, L...>) {
    return W{static_cast<u16>(Pred::lane(L) ? 0xFFFF : 0)...};
}
template <class Pred> constexpr W maskOf() {
    return maskOf<Pred>(std::make_integer_sequence<int, 16>{});
}
template <class Map> struct InQuarters { // Map's lanes of four, in every quarter
    static constexpr int lane(int g) { return Map::lane(g % 4); }
};
struct OddQuarters {
    static constexpr int lane(int g) { return g / 4 % 2; }
};
struct LastQuarter {
    static constexpr int lane(int g) { return g >= 12; }
};
struct SecondEight {
    static constexpr int lane(int g) { return g >= 8; }
};

// Row steps of level N in every quarter: its lane blocks A | B to A + B |
// A - B (reversed), B halved first where asked.
template <int N> KRV_INLINE W sumDiffQuarters(W w, bool halve) {
    constexpr W neg = maskOf<InQuarters<SecondHalf<4, N>>>();
    const W a = shuffle16<PerQuarter<CombineLanes<4, N, 0>>>(w);
    W b = shuffle16<PerQuarter<CombineLanes<4, N, 1>>>(w);
    if (halve) b = half(b);
    b = (b ^ neg) - neg;
    return a + b;
}

KRV_INLINE void fidct4x4Quarters(i16* x) {
    V r[4];
    unroll<4>([&]<int R>() KRV_INLINE_LAMBDA { std::memcpy(&r[R], x + 8 * R, 16); });
    const V rows02 = __builtin_shufflevector(r[0], r[2], 0, 1, 2, 3, 8, 9, 10, 11);
    const V rows13 = __builtin_shufflevector(r[1], r[3], 0, 1, 2, 3, 8, 9, 10, 11);
    W q = __builtin_shufflevector(rows02, rows13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                  15);
    // Odd pre-additions: column 3 takes column 1, then row 3 (the last
    // quarter) takes row 1 (the one before it).
    q += shuffle16<ShiftUp<2>>(q) & maskOf<InQuarters<PreAddLanes<4, 4>>>();
    q += shuffle16<ShiftUp<4>>(q) & maskOf<LastQuarter>();
    // 2-point level: rows 0 and 1 (even quarters) with rows 2 and 3.
    q = exact::product<W, QuarterLanes<LevelProducts<4, 2>>>(q);
    constexpr W oddQ = maskOf<OddQuarters>();
    const W ab = sumDiffQuarters<2>(q, false), pq = sumDiffQuarters<2>(q, true);
    const W joined = (ab & ~oddQ) | (pq & oddQ);
    q = shuffle16<SwapQuarters>(joined) + ((joined ^ oddQ) - oddQ);
    // 4-point level: its products and lane steps; then rows 0 and 2 (the
    // first eight lanes) meet rows 1 and 3, giving rows 0, 1 | 3, 2.
    q = exact::product<W, QuarterLanes<LevelProducts<4, 4>>>(q);
    q = sumDiffQuarters<4>(q, false);
    constexpr W second = maskOf<SecondEight>();
    const W swapped =
        __builtin_shufflevector(q, q, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    const W out = swapped + ((q ^ second) - second);
    alignas(32) i16 o[16];
    std::memcpy(o, &out, 32);
    std::memcpy(x, o, 8);
    std::memcpy(x + 8, o + 4, 8);
    std::memcpy(x + 24, o + 8, 8);
    std::memcpy(x + 16, o + 12, 8);
}
#endif

// Blocks whose coefficients all lie in the first row (no vertical frequency)
// or all in the first column.  Every step of the transform that involves the
// zero entries adds a zero or takes a table product of zero, which is zero
// (both index-0 entries of every table are 0), so the 2-D transform reduces
// exactly to the 1-D kernel of that row (column), and every output row
// (column) is its result.  Out of line, so that they cost the full transform
// nothing but the test.
[[gnu::noinline]] void firstRowOnly(i16* x, V first) {
    const V row = quarter(kernel1(prescale1(first)));
    unroll<8>([&]<int R>() KRV_INLINE_LAMBDA { std::memcpy(x + 8 * R, &row, 16); });
}
[[gnu::noinline]] void firstColumnOnly(i16* x) {
    const V column = [&]<int... R>(std::integer_sequence<int, R...>) KRV_INLINE_LAMBDA {
        return V{static_cast<u16>(x[8 * R])...};
    }
    (std::make_integer_sequence<int, 8>{});
    const V out = quarter(kernel1(prescale1(column)));
    unroll<8>([&]<int R>() KRV_INLINE_LAMBDA {
        const V row = {out[R], out[R], out[R], out[R], out[R], out[R], out[R], out[R]};
        std::memcpy(x + 8 * R, &row, 16);
    });
}

} // namespace

void fidct8x8(std::int16_t* x) {
    Rows<8> m;
    load(m, x);
    // Blocks whose coefficients all lie in the first row (no vertical
    // frequency) or all in the first column: every step of the transform
    // that involves the zero entries adds a zero or takes a table product of
    // zero, which is zero (both index-0 entries of every table are 0), so the
    // 2-D transform reduces exactly to the 1-D kernel of that row (column),
    // and every output row (column) is its result.
    const V below = m.r[1] | m.r[2] | m.r[3] | m.r[4] | m.r[5] | m.r[6] | m.r[7];
    if (isZero(below)) return firstRowOnly(x, m.r[0]);
    constexpr V rest = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    if (isZero((below | m.r[0]) & rest)) return firstColumnOnly(x);
    prescale(m);
#if KRV_SET_WIDE
    kernelPairsStore(m, x);
#else
    kernel(m);
    unroll<8>([&]<int R>() KRV_INLINE_LAMBDA { m.r[R] = quarter(m.r[R]); });
    store(x, m);
#endif
}

void fidct4x4(std::int16_t* x) {
#if KRV_SET_WIDE
    fidct4x4Quarters(x);
#else
    Rows<4> m;
    load(m, x);
    kernel(m);
    store(x, m);
#endif
}

// The products of the transforms, for their proof: eight lanes at a time,
// and with AVX2 the first half of the values sixteen at a time (n a multiple
// of 32).
template <class W, class Lanes> KRV_INLINE void productsOf(std::int16_t* v, std::size_t n) {
    for (std::size_t i = 0; i < n; i += sizeof(W) / 2) {
        W w;
        std::memcpy(&w, v + i, sizeof w);
        w = exact::product<W, Lanes>(w);
        std::memcpy(v + i, &w, sizeof w);
    }
}
void exactProducts(int pair, std::int16_t* v, std::size_t n) {
    unroll<kPairs>([&]<int P>() KRV_INLINE_LAMBDA {
        struct Lanes {
            static constexpr int pair(int) { return P; }
        };
        if (pair != P) return;
        if constexpr (KRV_SET_WIDE) {
            productsOf<exact::V16, Lanes>(v, n / 2);
            productsOf<V, Lanes>(v + n / 2, n / 2);
        } else {
            productsOf<V, Lanes>(v, n);
        }
    });
}

KRV_SET_END

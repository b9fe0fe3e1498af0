// The inverse DCTs of batches of blocks, for the fast kernel sets: the
// blocks lie across the lanes of the vectors (8 blocks with SSE2, 16 with
// AVX2), one vector for each entry of the block, as the decoder of spans
// stores their coefficients, so that the transform is the reference's
// recursion (2d_ref.cpp) step for step, each step one vector operation for
// all the blocks, with no lane moves at all; each table product is formed by
// multiplication, exactly (exact_product.h).  The samples go out to each
// block in natural order through transposes of 16-bit lanes.
#include "common/kernel_set.h"

#include "idct/2d.h"
#include "idct/2dtbl.h"

KRV_SET_BEGIN
#include "idct/exact_product.h"

namespace {

#define KRV_INLINE [[gnu::always_inline]] inline
#define KRV_INLINE_LAMBDA __attribute__((always_inline))

#if KRV_SET_WIDE
using L = exact::V16;
using LS = exact::S16;
#else
using L = exact::V8;
using LS = exact::S8;
#endif
constexpr int kLanes = sizeof(L) / 2;

// f.operator()<0>(), ..., f.operator()<N-1>(), in this order.
template <int N, class F> KRV_INLINE void unroll(F&& f) {
    [&]<int... I>(std::integer_sequence<int, I...>) KRV_INLINE_LAMBDA {
        (f.template operator()<I>(), ...);
    }
    (std::make_integer_sequence<int, N>{});
}

template <int P> struct Uniform {
    static constexpr int pair(int) { return P; }
};
// The table product of pair P in every lane.
template <int P> KRV_INLINE L times(L v) {
    return exact::product<L, Uniform<P>>(v);
}
// (v + 1) >> 1, the addition in 16 bits.
KRV_INLINE L half(L v) {
    return reinterpret_cast<L>(reinterpret_cast<LS>(v + 1) >> 1);
}

using pair::cross;
using pair::single;

// The entries of the blocks, entry (i, j) of the 8 x 8 grid in e[8i + j].
struct Grid {
    L e[64];
};

// One N x N problem of the grid: its entry (i, j) is the grid's (R + S i,
// C + S j).  Each level leaves its results where its inputs were, so the four
// parity parts of a problem are problems of the grid again (stride 2S).
template <int N, int S, int R, int C> struct Problem {
    static constexpr int at(int i, int j) { return 8 * (R + S * i) + C + S * j; }

    // a[j] += a[j - 2] for every odd j from N - 1 down to 3, along rows,
    // then along columns, each sum taking the old value.
    KRV_INLINE static void preAdd(Grid& g) {
        unroll<N>([&]<int I>() KRV_INLINE_LAMBDA {
            unroll<N / 2 - 1>([&]<int K>() KRV_INLINE_LAMBDA {
                constexpr int j = N - 1 - 2 * K;
                g.e[at(I, j)] += g.e[at(I, j - 2)];
            });
        });
        unroll<N>([&]<int J>() KRV_INLINE_LAMBDA {
            unroll<N / 2 - 1>([&]<int K>() KRV_INLINE_LAMBDA {
                constexpr int i = N - 1 - 2 * K;
                g.e[at(i, J)] += g.e[at(i - 2, J)];
            });
        });
    }

    // K_2 written out, as the reference.
    KRV_INLINE static void kernel2(Grid& g) {
        const L a00 = g.e[at(0, 0)], t01 = times<pair::Co1>(g.e[at(0, 1)]);
        const L t10 = times<pair::Co1>(g.e[at(1, 0)]), h11 = half(g.e[at(1, 1)]);
        const L e0 = a00 + t01, e1 = a00 - t01, f0 = t10 + h11, f1 = t10 - h11;
        g.e[at(0, 0)] = e0 + f0;
        g.e[at(0, 1)] = e1 + f1;
        g.e[at(1, 0)] = e0 - f0;
        g.e[at(1, 1)] = e1 - f1;
    }

    // The butterflies that join the four half-size results (part (p, q)'s
    // entry (y, x) at this problem's (2y + p, 2x + q)) into the output.
    KRV_INLINE static void combine(Grid& g) {
        constexpr int H = N / 2;
        L out[N * N];
        unroll<H>([&]<int Y>() KRV_INLINE_LAMBDA {
            unroll<H>([&]<int X>() KRV_INLINE_LAMBDA {
                const L r00 = g.e[at(2 * Y, 2 * X)];
                const L t01 = times<single(N, X)>(g.e[at(2 * Y, 2 * X + 1)]);
                const L t10 = times<single(N, Y)>(g.e[at(2 * Y + 1, 2 * X)]);
                const L t11 = times<cross(N, Y, X)>(g.e[at(2 * Y + 1, 2 * X + 1)]);
                const L a = r00 + t01, b = r00 - t01, p = t10 + t11, q = t10 - t11;
                out[N * Y + X] = a + p;
                out[N * Y + N - 1 - X] = b + q;
                out[N * (N - 1 - Y) + X] = a - p;
                out[N * (N - 1 - Y) + N - 1 - X] = b - q;
            });
        });
        unroll<N>([&]<int I>() KRV_INLINE_LAMBDA {
            unroll<N>([&]<int J>() KRV_INLINE_LAMBDA { g.e[at(I, J)] = out[N * I + J]; });
        });
    }

    // K_N.
    KRV_INLINE static void kernel(Grid& g) {
        if constexpr (N == 2) {
            kernel2(g);
        } else {
            preAdd(g);
            Problem<N / 2, 2 * S, R, C>::kernel(g);
            Problem<N / 2, 2 * S, R, C + S>::kernel(g);
            Problem<N / 2, 2 * S, R + S, C>::kernel(g);
            Problem<N / 2, 2 * S, R + S, C + S>::kernel(g);
            combine(g);
        }
    }
};

// --- Transposes of 16-bit lanes: kLanes vectors of one entry each (a tile
// of kLanes entries of the batch) to each block's run of those entries.

template <int... I> KRV_INLINE L interleave(L a, L b, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(a, b, I...);
}
// Lanes of a and b, w at a time, taken alternately from the low (Hi = 0) or
// high half of each 128-bit lane group, as the unpack instructions do.
template <int W, int Hi> struct Unpack {
    static constexpr int lane(int i) {
        constexpr int group = 8; // 16-bit lanes in 128 bits
        const int g = i / group, k = i % group;
        const int from_b = (k / W) % 2;
        const int within = (k / (2 * W)) * W + k % W + Hi * group / 2;
        return (from_b ? kLanes : 0) + g * group + within;
    }
};
template <int W, int Hi, int... I> constexpr auto unpackLanes(std::integer_sequence<int, I...>) {
    return std::integer_sequence<int, Unpack<W, Hi>::lane(I)...>{};
}
template <int W, int Hi> KRV_INLINE L unpack(L a, L b) {
    return interleave(a, b, unpackLanes<W, Hi>(std::make_integer_sequence<int, kLanes>{}));
}

// The 8 x 8 transpose within each 128-bit group of eight rows: three rounds
// of unpacks, of one, two and four lanes.
KRV_INLINE void transpose8(L* t) {
    L u[8];
    unroll<4>([&]<int K>() KRV_INLINE_LAMBDA {
        u[2 * K] = unpack<1, 0>(t[2 * K], t[2 * K + 1]);
        u[2 * K + 1] = unpack<1, 1>(t[2 * K], t[2 * K + 1]);
    });
    unroll<2>([&]<int K>() KRV_INLINE_LAMBDA {
        unroll<2>([&]<int M>() KRV_INLINE_LAMBDA {
            t[4 * K + M] = unpack<2, 0>(u[4 * K + M], u[4 * K + M + 2]);
            t[4 * K + M + 2] = unpack<2, 1>(u[4 * K + M], u[4 * K + M + 2]);
        });
    });
    unroll<4>([&]<int M>() KRV_INLINE_LAMBDA {
        u[M] = unpack<4, 0>(t[M], t[M + 4]);
        u[M + 4] = unpack<4, 1>(t[M], t[M + 4]);
    });
    // Round k leaves output column c in u[order(c)].
    constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    unroll<8>([&]<int C>() KRV_INLINE_LAMBDA { t[C] = u[order[C]]; });
}

// The kLanes x kLanes transpose: with AVX2 the 8 x 8 transposes of both
// 128-bit groups of rows 0-7 and 8-15, then their quarters exchanged.
KRV_INLINE void transpose(L* t) {
#if !KRV_SET_WIDE
    transpose8(t);
#else
    {
        transpose8(t);
        transpose8(t + 8);
        unroll<8>([&]<int C>() KRV_INLINE_LAMBDA {
            const L a = t[C], b = t[C + 8];
            t[C] = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22,
                                           23);
            t[C + 8] = __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27,
                                               28, 29, 30, 31);
        });
    }
#endif
}

// Entries [From, From + kLanes) of every block out of g, through a
// transpose, into out: block B's run of entries n ... n + kLanes - 1 of the
// tile to out[B] + place(n).
template <int From, class Place>
KRV_INLINE void scatter(L* e, std::int16_t* const* out, Place place) {
    L* t = e + From;
    transpose(t);
    unroll<kLanes>([&]<int B>() KRV_INLINE_LAMBDA { place(out[B], From, t[B]); });
}

// The lanes of x into vectors, each multiplied by its entry of q (natural
// order).
KRV_INLINE L dequantised(const std::int16_t* x, const std::uint16_t* q, int p) {
    L v;
    std::memcpy(&v, x + kLanes * p, sizeof v);
    return v * q[p];
}

} // namespace

void fidct8x8Lanes(const std::int16_t* x, const std::uint16_t* q, std::int16_t* const* out) {
    Grid g;
    unroll<64>([&]<int P>() KRV_INLINE_LAMBDA { g.e[P] = dequantised(x, q, P); });
    // lambda(0) = 1/sqrt(2) once on row 0 and column 0, twice (exactly 1/2)
    // on the DC entry.
    g.e[0] = half(g.e[0]);
    unroll<7>([&]<int K>() KRV_INLINE_LAMBDA {
        g.e[K + 1] = times<pair::Co1>(g.e[K + 1]);
        g.e[8 * (K + 1)] = times<pair::Co1>(g.e[8 * (K + 1)]);
    });
    Problem<8, 1, 0, 0>::kernel(g);
    for (L& v : g.e)
        v = reinterpret_cast<L>(reinterpret_cast<LS>(v) >> 2);
    auto place = [](std::int16_t* b, int from, L v)
                     KRV_INLINE_LAMBDA { std::memcpy(b + from, &v, sizeof v); };
    unroll<64 / kLanes>([&]<int K>() KRV_INLINE_LAMBDA { scatter<K * kLanes>(g.e, out, place); });
}

void fidct4x4Lanes(const std::int16_t* x, const std::uint16_t* q, std::int16_t* const* out) {
    Grid g;
    // The half-size dequantisation: the product's low 16 bits, then the
    // arithmetic shift of the signed value.
    unroll<16>([&]<int C>() KRV_INLINE_LAMBDA {
        constexpr int p = 8 * (C / 4) + C % 4;
        g.e[p] = reinterpret_cast<L>(reinterpret_cast<LS>(dequantised(x, q, p)) >> 3);
    });
    Problem<4, 1, 0, 0>::kernel(g);
    // The corner's 16 entries in order, one vector each, for the transposes.
    L corner[16];
    unroll<16>([&]<int C>() KRV_INLINE_LAMBDA { corner[C] = g.e[8 * (C / 4) + C % 4]; });
    // A run of kLanes corner entries from n on: rows n / 4 ... of four each.
    auto place = [](std::int16_t* b, int from, L v) KRV_INLINE_LAMBDA {
        std::int16_t run[kLanes];
        std::memcpy(run, &v, sizeof v);
        for (int c = 0; c < kLanes; c += 4)
            std::memcpy(b + 8 * ((from + c) / 4), run + c, 8);
    };
    unroll<16 / kLanes>([&]<int K>()
                            KRV_INLINE_LAMBDA { scatter<K * kLanes>(corner, out, place); });
}

KRV_SET_END

// The inverse DCTs: a two-dimensional form of B. G. Lee's recursive fast
// cosine transform.  The N-point kernel K_N pre-adds the odd rows and columns,
// splits the array by row and column parity into four N/2-point problems,
// solves them, and recombines the four results with butterflies in which
// every value meets at most one constant (a row constant, a column constant,
// or their product from one table).  Every constant product is a table
// product; 1/2 is a rounded halving.
//
// The kernel is one template, instantiated for the 8-, 4- and 2-point levels
// with every index a compile-time constant, so each transform compiles to
// straight-line code.  Values are int16_t throughout and every sum is
// narrowed back to 16 bits, so results wrap exactly as 16-bit registers do.
#include "idct/2d.h"

#include <utility>

#include "idct/2dtbl.h"

namespace krv {

std::int16_t G8[64]; // the four 4-point results of the 8-point level, 16 each
std::int16_t G4[16]; // the four 2-point results of the 4-point problem at hand

namespace {

using i16 = std::int16_t;

// Everything below is forced inline, so that each transform compiles to one
// straight-line function with no calls, whatever the optimisation level.
#define KRV_INLINE [[gnu::always_inline]] inline
#define KRV_INLINE_LAMBDA __attribute__((always_inline))

KRV_INLINE i16 add(i16 a, i16 b) {
    return static_cast<i16>(a + b);
}
KRV_INLINE i16 sub(i16 a, i16 b) {
    return static_cast<i16>(a - b);
}
// Rounded halving, (v + 1) >> 1, with the addition wrapping in 16 bits like
// every other addition of the transforms (so 32767 halves to -16384).
KRV_INLINE i16 half(i16 v) {
    return static_cast<i16>(static_cast<i16>(v + 1) >> 1);
}

// f.operator()<0>(), ..., f.operator()<N-1>(), in this order.
template <int N, class F> KRV_INLINE void unroll(F&& f) {
    [&]<int... I>(std::integer_sequence<int, I...>) KRV_INLINE_LAMBDA {
        (f.template operator()<I>(), ...);
    }
    (std::make_integer_sequence<int, N>{});
}

enum class Store { Block, G8, G4 };

// An N x N array laid out with strides in the block, G8 or G4.
template <Store S, int Off, int RowStep, int ColStep> struct View {
    template <int I, int J> KRV_INLINE static i16& at(i16* x) {
        constexpr int k = Off + I * RowStep + J * ColStep;
        if constexpr (S == Store::Block) {
            static_assert(k >= 0 && k < 64);
            return x[k];
        } else if constexpr (S == Store::G8) {
            static_assert(k >= 0 && k < 64);
            return G8[k];
        } else {
            static_assert(k >= 0 && k < 16);
            return G4[k];
        }
    }
    // The parity sub-array P_pq: rows p, p+2, ..., columns q, q+2, ...
    template <int P, int Q>
    using Part = View<S, Off + P * RowStep + Q * ColStep, 2 * RowStep, 2 * ColStep>;
};

// Output sinks: a view, or the block with the final division by 4.
template <class V> struct Into {
    template <int Y, int X> KRV_INLINE static void put(i16* x, i16 v) {
        V::template at<Y, X>(x) = v;
    }
};
struct IntoBlockQuartered {
    template <int Y, int X> KRV_INLINE static void put(i16* x, i16 v) {
        x[8 * Y + X] = static_cast<i16>(v >> 2);
    }
};

// Where the N-point level keeps the result R_pq (pq = 2p + q) of its
// sub-problem: G8 for the 4-point results, G4 for the 2-point results; the
// 1-point kernel is the identity, so the 2-point level reads its inputs.
template <int N, class In, int PQ> struct Result;
template <class In, int PQ> struct Result<8, In, PQ> {
    using type = View<Store::G8, 16 * PQ, 4, 1>;
};
template <class In, int PQ> struct Result<4, In, PQ> {
    using type = View<Store::G4, 4 * PQ, 2, 1>;
};
template <class In, int PQ> struct Result<2, In, PQ> {
    using type = typename In::template Part<PQ / 2, PQ % 2>;
};

// The constant c_k of index k at the N-point level: 1 / (2 cos((2k+1) pi / 2N)).
template <int N, int K> constexpr const ProductTable& single() {
    if constexpr (N == 2) {
        return Co1;
    } else if constexpr (N == 4) {
        return K == 0 ? Coo1 : Coo3;
    } else {
        constexpr const ProductTable* c[4] = {&Cooo1, &Cooo3, &Cooo5, &Cooo7};
        return *c[K];
    }
}

// The product c_y * c_x, as one table product (a rounded halving at N = 2,
// where it is exactly 1/2).
template <int N, int Y, int X> KRV_INLINE i16 cross(i16 v) {
    if constexpr (N == 2) {
        return half(v);
    } else if constexpr (N == 4) {
        constexpr const ProductTable* c[2][2] = {{&Coo11, &Co1}, {&Co1, &Coo33}};
        return (*c[Y][X])(v);
    } else {
        constexpr const ProductTable* c[4][4] = {{&Cooo11, &Cooo13, &Cooo15, &Cooo17},
                                                 {&Cooo13, &Cooo33, &Cooo35, &Cooo37},
                                                 {&Cooo15, &Cooo35, &Cooo55, &Cooo57},
                                                 {&Cooo17, &Cooo37, &Cooo57, &Cooo77}};
        return (*c[Y][X])(v);
    }
}

// K_N on the array In (modified in place by the pre-additions), results to Out.
template <int N, class In, class Out> KRV_INLINE void kernel(i16* x) {
    if constexpr (N > 2) {
        // Odd pre-additions, from the top index down so that each sum uses
        // the neighbour's old value: rows first, then columns.
        unroll<N>([&]<int I>() KRV_INLINE_LAMBDA {
            unroll<N / 2 - 1>([&]<int K>() KRV_INLINE_LAMBDA {
                constexpr int j = N - 1 - 2 * K;
                In::template at<I, j>(x) =
                    add(In::template at<I, j>(x), In::template at<I, j - 2>(x));
            });
        });
        unroll<N>([&]<int J>() KRV_INLINE_LAMBDA {
            unroll<N / 2 - 1>([&]<int K>() KRV_INLINE_LAMBDA {
                constexpr int i = N - 1 - 2 * K;
                In::template at<i, J>(x) =
                    add(In::template at<i, J>(x), In::template at<i - 2, J>(x));
            });
        });
        // The four half-size problems, in the order (0,0), (0,1), (1,0), (1,1).
        unroll<4>([&]<int PQ>() KRV_INLINE_LAMBDA {
            kernel<N / 2, typename In::template Part<PQ / 2, PQ % 2>,
                   Into<typename Result<N, In, PQ>::type>>(x);
        });
    }
    using R00 = typename Result<N, In, 0>::type;
    using R01 = typename Result<N, In, 1>::type;
    using R10 = typename Result<N, In, 2>::type;
    using R11 = typename Result<N, In, 3>::type;
    // Butterflies, y outer and x inner; each (y, x) gives four mirrored outputs.
    unroll<N / 2>([&]<int Y>() KRV_INLINE_LAMBDA {
        unroll<N / 2>([&]<int X>() KRV_INLINE_LAMBDA {
            const i16 r00 = R00::template at<Y, X>(x);
            const i16 t01 = single<N, X>()(R01::template at<Y, X>(x));
            const i16 t10 = single<N, Y>()(R10::template at<Y, X>(x));
            const i16 t11 = cross<N, Y, X>(R11::template at<Y, X>(x));
            const i16 a = add(r00, t01), b = sub(r00, t01);
            const i16 p = add(t10, t11), q = sub(t10, t11);
            Out::template put<Y, X>(x, add(a, p));
            Out::template put<Y, N - 1 - X>(x, add(b, q));
            Out::template put<N - 1 - Y, X>(x, sub(a, p));
            Out::template put<N - 1 - Y, N - 1 - X>(x, sub(b, q));
        });
    });
}

using Block = View<Store::Block, 0, 8, 1>;

} // namespace

void fidct8x8(std::int16_t* x) {
    // lambda(0) = 1/sqrt(2) on row 0 and column 0: 1/2 at the DC position.
    x[0] = half(x[0]);
    unroll<7>([&]<int K>() KRV_INLINE_LAMBDA {
        x[1 + K] = Co1(x[1 + K]);
        x[8 * (1 + K)] = Co1(x[8 * (1 + K)]);
    });
    kernel<8, Block, IntoBlockQuartered>(x);
}

void fidct4x4(std::int16_t* x) {
    kernel<4, Block, Into<Block>>(x);
}

} // namespace krv

// Table products by multiplication, in 16-bit vector lanes, for the fast
// kernel sets.  Included inside KRV_SET_BEGIN ... KRV_SET_END.
//
// For every pair there are an integer C and the shift n = 21 (the constant c
// to 21 fractional bits, rounded so that the table rule holds) with
//   T_L[l] = (l*C + 2^20) >> 21                   for l = 0 ... 255,
//   T_H[s] = sat16((s*C + 2^12) >> 13)            for s = -128 ... 127,
// and the forms below give these values exactly: for every one of the 65,536
// values v, each lane's result equals T_L[v & 0xFF] + T_H[(v >> 8) & 0xFF]
// modulo 2^16 (an exhaustive test holds every set to this).  Each lane has the
// constants of its own pair, so one vector forms the products of a row whose
// entries meet different constants; a lane without a product has the
// constants of c = 1, which give v itself.
//
// Low byte l = v & 0xFF:
//   with mulhrs: l*QL + mulhrs(l, FL), with QL + FL/2^15 as close to c as 15
//                fractional bits allow;
//   otherwise:   (l*Chi + mulhi_unsigned(l, Clo) + 16) >> 5, C = Chi*2^16 + Clo
//                (l*Chi is at most 53,550, so the unsigned sum does not wrap
//                and the dropped low half of l*Clo cannot carry).
// High byte s = v >> 8, first clamped to [-B, B], where B is the first s whose
// entry is saturated (128 where none is):
//   A = s*Q1 (+sat s*Q2), R = mulhrs(s, F), T_H = A +sat R.
// s*Q1 and s*Q2 never wrap on the clamped range, so the saturating additions
// give the clamped entries; where Q is split in two, F >= 0, so R has the sign
// of s and cannot pull a saturated A back.  Without mulhrs,
// mulhrs(s, F) = (mulhi(4s, F) + 1) >> 1, as |4s| <= 512.
// A vector none of whose lanes needs the clamp or the second multiplier skips
// that step; where some lanes need it, it leaves the others as they are (a
// clamp to [-128, 128] of a high byte, a saturating addition of 0), so each
// lane's result is its pair's however the pairs are mixed in a vector.
// Constants found by search over the candidates near c*2^15 and 256*c; the
// exhaustive test, not the search, is what proves them.

namespace exact {

struct Lane {
    std::int16_t ql, fl;    // low byte, with mulhrs
    std::uint16_t chi, clo; // low byte, without
    std::int16_t q1, q2, f;
    std::int16_t bound; // clamp of the high byte
};

// c = 1: the value itself.
inline constexpr Lane kIdentity{1, 0, 32, 0, 256, 0, 0, 128};

// In the order of ProductPairs.
inline constexpr Lane kPair[kPairs] = {
    {0, 23171, 22, 41118, 181, 0, 631, 128},     // Co1
    {0, 17733, 17, 20859, 139, 0, -14871, 128},  // Coo1
    {1, 10045, 41, 53084, 334, 0, 15720, 98},    // Coo3
    {0, 9597, 9, 24418, 75, 0, -638, 128},       // Coo11
    {1, 23171, 54, 41120, 218, 219, 631, 75},    // Coo33
    {0, 16704, 16, 20543, 131, 0, -16135, 128},  // Cooo1
    {0, 19705, 19, 15928, 154, 0, -1836, 128},   // Cooo3
    {0, 29479, 28, 52380, 230, 0, 12905, 128},   // Cooo5
    {2, 18445, 82, 872, 328, 328, 3476, 50},     // Cooo7
    {0, 8516, 8, 20744, 67, 0, -15333, 128},     // Cooo11
    {0, 10045, 9, 53084, 78, 0, 15724, 128},     // Cooo13
    {0, 15034, 14, 44677, 117, 0, 14867, 128},   // Cooo15
    {1, 10045, 41, 53084, 334, 0, 15720, 98},    // Cooo17
    {0, 11850, 11, 37467, 93, 0, -13974, 128},   // Cooo33
    {0, 17733, 17, 20859, 139, 0, -14871, 128},  // Cooo35
    {1, 17733, 49, 20859, 197, 197, 17899, 84},  // Cooo37
    {0, 26541, 25, 60203, 207, 0, 11435, 128},   // Cooo55
    {2, 10045, 73, 53084, 295, 295, 15716, 56},  // Cooo57
    {6, 18629, 210, 12672, 840, 841, 17880, 20}, // Cooo77
};

// The constants of the lane that meets pair t (-1: none).
constexpr const Lane& lane(int t) {
    return t < 0 ? kIdentity : kPair[t];
}

// 8 and (in a wide set) 16 lanes; unsigned lanes wrap, the signed view shifts.
typedef std::uint16_t V8 __attribute__((vector_size(16)));
typedef std::int16_t S8 __attribute__((vector_size(16)));
typedef std::uint16_t V16 __attribute__((vector_size(32)));
typedef std::int16_t S16 __attribute__((vector_size(32)));

template <class V> struct Signed;
template <> struct Signed<V8> { using type = S8; };
template <> struct Signed<V16> { using type = S16; };

#define KRV_EXACT_INLINE [[gnu::always_inline]] inline

// mullo, mulhi, mulhiUnsigned, adds, clamp on V8 (and V16 in a wide set);
// mulhrs where the set has it.
#include KRV_SET_LANE_OPS

// One field of the lane constants, lane i taken from pair Lanes::pair(i).
template <class V, class Lanes, class Get, int... I>
constexpr V build(Get get, std::integer_sequence<int, I...>) {
    return V{static_cast<std::uint16_t>(get(lane(Lanes::pair(I))))...};
}
template <class V, class Lanes, class Get> constexpr V build(Get get) {
    return build<V, Lanes>(get, std::make_integer_sequence<int, sizeof(V) / 2>{});
}
// Whether any lane's constants satisfy pred.
template <class V, class Lanes, class Pred> constexpr bool any(Pred pred) {
    for (int i = 0; i < static_cast<int>(sizeof(V) / 2); ++i)
        if (pred(lane(Lanes::pair(i)))) return true;
    return false;
}

// The low-byte product of every lane.
template <class V, class Lanes> KRV_EXACT_INLINE V lowProduct(V v) {
    const V l = v & 0xFF;
    if constexpr (KRV_SET_ROUNDING_MULHI) {
        constexpr V ql = build<V, Lanes>([](const Lane& c) { return c.ql; });
        constexpr V fl = build<V, Lanes>([](const Lane& c) { return c.fl; });
        return mullo(l, ql) + mulhrs(l, fl);
    } else {
        constexpr V chi = build<V, Lanes>([](const Lane& c) { return c.chi; });
        constexpr V clo = build<V, Lanes>([](const Lane& c) { return c.clo; });
        return (mullo(l, chi) + mulhiUnsigned(l, clo) + 16) >> 5;
    }
}

// The high-byte product of every lane.
template <class V, class Lanes> KRV_EXACT_INLINE V highProduct(V v) {
    using S = typename Signed<V>::type;
    V s = (V)((S)v >> 8);
    if constexpr (any<V, Lanes>([](const Lane& c) { return c.bound < 128; })) {
        constexpr V lo = build<V, Lanes>([](const Lane& c) { return -c.bound; });
        constexpr V hi = build<V, Lanes>([](const Lane& c) { return c.bound; });
        s = clamp(s, lo, hi);
    }
    constexpr V q1 = build<V, Lanes>([](const Lane& c) { return c.q1; });
    V a = mullo(s, q1);
    if constexpr (any<V, Lanes>([](const Lane& c) { return c.q2 != 0; })) {
        constexpr V q2 = build<V, Lanes>([](const Lane& c) { return c.q2; });
        a = adds(a, mullo(s, q2));
    }
    constexpr V f = build<V, Lanes>([](const Lane& c) { return c.f; });
    if constexpr (KRV_SET_ROUNDING_MULHI) {
        return adds(a, mulhrs(s, f));
    } else {
        return adds(a, (V)((S)(mulhi(s << 2, f) + 1) >> 1));
    }
}

// T(v) in every lane, by the pair that Lanes::pair(lane) names.
template <class V, class Lanes> KRV_EXACT_INLINE V product(V v) {
    return lowProduct<V, Lanes>(v) + highProduct<V, Lanes>(v);
}

} // namespace exact

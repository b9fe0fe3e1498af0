// The lane operations of the table products (exact_product.h) in the
// compilers' generic vectors, for any processor.  The high halves of
// products and the clamps are written lane by lane, a form that both
// compilers turn into the processor's 16-bit vector instructions (pmulhw,
// pmulhuw, pminsw and pmaxsw with SSE2); the saturating sum is clang's from
// the same form, and GCC's, which widens that form to 32-bit lanes, from
// 16-bit lanes alone.  Included inside namespace exact, after its vector
// types.

// f(i) for every lane i of V, as a vector.
template <class V, class F> KRV_EXACT_INLINE V each(F f) {
    using S = typename Signed<V>::type;
    constexpr int n = sizeof(V) / 2;
    std::int16_t r[n];
    for (int i = 0; i < n; ++i)
        r[i] = f(i);
    S s;
    std::memcpy(&s, r, sizeof s);
    return (V)s;
}

template <class V> KRV_EXACT_INLINE V mullo(V a, V b) {
    return a * b;
}
template <class V> KRV_EXACT_INLINE V mulhi(V a, V b) {
    using S = typename Signed<V>::type;
    const S x = (S)a, y = (S)b;
    return each<V>([&](int i) { return static_cast<std::int16_t>((x[i] * y[i]) >> 16); });
}
template <class V> KRV_EXACT_INLINE V mulhiUnsigned(V a, V b) {
    return each<V>([&](int i) {
        return static_cast<std::int16_t>((static_cast<unsigned>(a[i]) * b[i]) >> 16);
    });
}
template <class V> KRV_EXACT_INLINE V adds(V a, V b) {
    using S = typename Signed<V>::type;
    const S x = (S)a, y = (S)b;
#if defined(__clang__)
    return each<V>([&](int i) {
        const int s = x[i] + y[i];
        return static_cast<std::int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
    });
#else
    // The wrapped sum, and where both addends have the sign the sum lacks,
    // the bound of their sign.
    const S s = (S)(a + b);
    const S over = ((x ^ s) & (y ^ s)) >> 15;
    const S bound = (x >> 15) ^ 0x7FFF;
    return (V)((s & ~over) | (bound & over));
#endif
}
template <class V> KRV_EXACT_INLINE V clamp(V s, V lo, V hi) {
    using S = typename Signed<V>::type;
    const S x = (S)s, l = (S)lo, h = (S)hi;
    return each<V>([&](int i) {
        const std::int16_t v = x[i] < h[i] ? x[i] : h[i];
        return v > l[i] ? v : l[i];
    });
}

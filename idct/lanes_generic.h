// The lane operations of the table products (exact_product.h) in the
// compilers' generic vectors, for any processor: the high halves of products
// and the saturating sums through lanes of twice the width, which compilers
// turn back into the processor's 16-bit instructions where it has them.
// Included inside namespace exact, after its vector types.

// The lanes of V widened to 32 bits, signed and unsigned.
template <class V> struct Widened {
    typedef std::int32_t S __attribute__((vector_size(2 * sizeof(V))));
    typedef std::uint32_t U __attribute__((vector_size(2 * sizeof(V))));
};

// a with b's lanes where m's are set.
template <class T, class M> KRV_EXACT_INLINE T select(M m, T b, T a) {
    return (a & ~m) | (b & m);
}

template <class V> KRV_EXACT_INLINE V mullo(V a, V b) {
    return a * b;
}
template <class V> KRV_EXACT_INLINE V mulhi(V a, V b) {
    using S = typename Signed<V>::type;
    using W = typename Widened<V>::S;
    const W p = __builtin_convertvector((S)a, W) * __builtin_convertvector((S)b, W);
    return (V) __builtin_convertvector(p >> 16, S);
}
template <class V> KRV_EXACT_INLINE V mulhiUnsigned(V a, V b) {
    using W = typename Widened<V>::U;
    const W p = __builtin_convertvector(a, W) * __builtin_convertvector(b, W);
    return __builtin_convertvector(p >> 16, V);
}
template <class V> KRV_EXACT_INLINE V adds(V a, V b) {
    using S = typename Signed<V>::type;
    using W = typename Widened<V>::S;
    W s = __builtin_convertvector((S)a, W) + __builtin_convertvector((S)b, W);
    const W lo = W{} - 32768, hi = W{} + 32767;
    s = select(s > hi, hi, s);
    s = select(s < lo, lo, s);
    return (V) __builtin_convertvector(s, S);
}
template <class V> KRV_EXACT_INLINE V clamp(V s, V lo, V hi) {
    using S = typename Signed<V>::type;
    S x = (S)s;
    x = select(x > (S)hi, (S)hi, x);
    x = select(x < (S)lo, (S)lo, x);
    return (V)x;
}

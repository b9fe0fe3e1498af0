// The lane operations of the table products (exact_product.h) in SSE2 and,
// in the wide set, SSSE3 and AVX2 instructions.  Included inside namespace
// exact, after its vector types.

KRV_EXACT_INLINE V8 mullo(V8 a, V8 b) {
    return (V8)_mm_mullo_epi16((__m128i)a, (__m128i)b);
}
KRV_EXACT_INLINE V8 mulhi(V8 a, V8 b) {
    return (V8)_mm_mulhi_epi16((__m128i)a, (__m128i)b);
}
KRV_EXACT_INLINE V8 mulhiUnsigned(V8 a, V8 b) {
    return (V8)_mm_mulhi_epu16((__m128i)a, (__m128i)b);
}
KRV_EXACT_INLINE V8 adds(V8 a, V8 b) {
    return (V8)_mm_adds_epi16((__m128i)a, (__m128i)b);
}
KRV_EXACT_INLINE V8 clamp(V8 s, V8 lo, V8 hi) {
    return (V8)_mm_max_epi16(_mm_min_epi16((__m128i)s, (__m128i)hi), (__m128i)lo);
}
#if KRV_SET_ROUNDING_MULHI
KRV_EXACT_INLINE V8 mulhrs(V8 a, V8 b) {
    return (V8)_mm_mulhrs_epi16((__m128i)a, (__m128i)b);
}
#endif
#if KRV_SET_WIDE
KRV_EXACT_INLINE V16 mullo(V16 a, V16 b) {
    return (V16)_mm256_mullo_epi16((__m256i)a, (__m256i)b);
}
KRV_EXACT_INLINE V16 mulhrs(V16 a, V16 b) {
    return (V16)_mm256_mulhrs_epi16((__m256i)a, (__m256i)b);
}
KRV_EXACT_INLINE V16 adds(V16 a, V16 b) {
    return (V16)_mm256_adds_epi16((__m256i)a, (__m256i)b);
}
KRV_EXACT_INLINE V16 clamp(V16 s, V16 lo, V16 hi) {
    return (V16)_mm256_max_epi16(_mm256_min_epi16((__m256i)s, (__m256i)hi), (__m256i)lo);
}
#endif

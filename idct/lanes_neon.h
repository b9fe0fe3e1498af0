// The lane operations of the table products (exact_product.h) for the
// generic set built by GCC for aarch64, which widens the generic forms
// (lanes_generic.h) to 32-bit lanes and back: NEON's own long multiplies,
// saturating sum, minimum and maximum.  Included inside namespace exact,
// after its vector types.

KRV_EXACT_INLINE V8 mullo(V8 a, V8 b) {
    return a * b;
}
// The odd 16-bit halves of the 32-bit products are their high halves.
KRV_EXACT_INLINE V8 mulhi(V8 a, V8 b) {
    const int16x8_t x = (int16x8_t)a, y = (int16x8_t)b;
    const int32x4_t lo = vmull_s16(vget_low_s16(x), vget_low_s16(y));
    const int32x4_t hi = vmull_high_s16(x, y);
    return (V8)vuzp2q_s16(vreinterpretq_s16_s32(lo), vreinterpretq_s16_s32(hi));
}
KRV_EXACT_INLINE V8 mulhiUnsigned(V8 a, V8 b) {
    const uint16x8_t x = (uint16x8_t)a, y = (uint16x8_t)b;
    const uint32x4_t lo = vmull_u16(vget_low_u16(x), vget_low_u16(y));
    const uint32x4_t hi = vmull_high_u16(x, y);
    return (V8)vuzp2q_u16(vreinterpretq_u16_u32(lo), vreinterpretq_u16_u32(hi));
}
KRV_EXACT_INLINE V8 adds(V8 a, V8 b) {
    return (V8)vqaddq_s16((int16x8_t)a, (int16x8_t)b);
}
KRV_EXACT_INLINE V8 clamp(V8 s, V8 lo, V8 hi) {
    return (V8)vmaxq_s16(vminq_s16((int16x8_t)s, (int16x8_t)hi), (int16x8_t)lo);
}

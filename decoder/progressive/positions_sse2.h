// The non-zero positions of a block of 64 coefficients in SSE2 instructions,
// where the processor has them (progressive.cpp has the plain loop).
#pragma once
#if defined(__SSE2__)
#include <cstdint>
#include <emmintrin.h>

namespace krv::sse2 {

// Bit k set: entry k of the 64 at b is non-zero.
inline std::uint64_t nonzero_positions(const std::int16_t* b) {
    std::uint64_t m = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(lo, zero), _mm_cmpeq_epi16(hi, zero));
        m |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(zeros)))
             << (16 * i);
    }
    return ~m;
}

} // namespace krv::sse2
#endif

// Level shift and clip: reconstructed samples (centred on zero) to grey
// levels 0 ... 255, in place.
#pragma once
#include <cstdint>
#include <utility>

namespace krv {

void shift_clip(std::int16_t* zz);     // all 64 entries of a block
void shift_clip_4x4(std::int16_t* zz); // the 4x4 corner only (row stride 8)

namespace detail {

// v = s + 128 in 16-bit arithmetic (a sample near the top of the range wraps
// negative and becomes 0, as on the 16-bit machine), then clipped to 0 ... 255.
inline void shift_clip_entry(std::int16_t& s) {
    const auto v = static_cast<std::int16_t>(s + 128);
    s = v < 0 ? std::int16_t{0} : (v > 255 ? std::int16_t{255} : v);
}

template <int N, std::size_t... I>
inline void shift_clip_n(std::int16_t* zz, std::index_sequence<I...>) {
    (shift_clip_entry(zz[8 * (I / N) + I % N]), ...);
}

// The N x N corner of a block (N = 8: the whole block), without a loop.
template <int N> inline void shift_clip_n(std::int16_t* zz) {
    shift_clip_n<N>(zz, std::make_index_sequence<N * N>{});
}

} // namespace detail
} // namespace krv

// The colour writers of the fast kernel sets at a quarter and an eighth: the
// MCU of N x N corners (N = 2, 1) converted pixel by pixel with its shape
// fixed at compile time, the dither cell from the pixel's place in the
// picture (the 8 x 8 matrix laid over it, as the reference writers have
// it), the palette index from the levels that define Ridx, Gidx and Bidx.
// Included inside a kernel set's region (common/kernel_set.h), after
// common/state.h, output/display.h and output/block_fast.h.
#pragma once

namespace detail {

// floor(L v / 256) of the value v of a sum: its shift right by 6, clamped.
template <int L> [[gnu::always_inline]] inline int small_level(std::int16_t sum) {
    const int v = sum >> 6;
    return (v < 0 ? 0 : v > 255 ? 255 : v) * L >> 8;
}

// One pixel's palette index; d: its dither cell's entry in the red sub-table.
[[gnu::always_inline]] inline std::int16_t small_index(std::int16_t y, std::int16_t cb,
                                                       std::int16_t cr, const std::int16_t* d) {
    using namespace dither;
    constexpr int n = static_cast<int>(d64.size()) / 3;
    const auto l = static_cast<std::uint16_t>(static_cast<std::uint16_t>(y + 128) << 6);
    const auto r = static_cast<std::int16_t>(d[0] + 90 * cr + l);
    const auto g = static_cast<std::int16_t>(d[n] - 21 * cb - 46 * cr + l);
    const auto b = static_cast<std::int16_t>(d[2 * n] + 113 * cb + l);
    return static_cast<std::int16_t>(small_level<levels_red>(r) * weight_red +
                                     small_level<levels_green>(g) * weight_green +
                                     small_level<levels_blue>(b));
}

// An MCU of Across x Down luminance corners of side N, then Cb and Cr, each
// chroma sample serving SX x SY pixels.
template <int N_, int Across, int Down, int SX, int SY> struct Small {
    static constexpr int N = N_, W = N * Across, H = N * Down, blocks = Across * Down;
    // Luminance block i: its left column and bottom stored row from X0, Y0.
    static constexpr int bx(int i) { return N * (i % Across); }
    static constexpr int by(int i) { return N * (Down - 1 - i / Across); }

    static void convert(const Decode& d, const Position& at, std::int16_t* yp) {
        const std::int16_t* const cp = yp + 64 * blocks;
        const int top = d.sH - at.Y0 - H; // the MCU's top line in the picture
        for (int r = 0; r < H; ++r) {
            const std::int16_t* const cells = d64.data() + 8 * ((top + r) & 7);
            for (int c = 0; c < W; ++c) {
                std::int16_t& y = yp[64 * ((r / N) * Across + c / N) + 8 * (r % N) + c % N];
                const int ch = 8 * (r / SY) + c / SX;
                y = small_index(y, cp[ch], cp[ch + 64], cells + ((at.X0 + c) & 7));
            }
        }
    }
};

template <class S>
inline void display_small(const Decode& d, Position& at, std::uint8_t* lpdib, std::int16_t* yp) {
    if (at.X0 < d.sW && at.Y0 < d.sH && at.X0 > -S::W && at.Y0 > -S::H) {
        if (!d.gray_only) S::convert(d, at, yp);
        for (int i = 0; i < S::blocks; ++i) {
            const auto col = static_cast<std::int16_t>(at.X0 + S::bx(i));
            const auto row = static_cast<std::int16_t>(at.Y0 + S::by(i));
            if (d.gray_only)
                copy_block<S::N, true>(d, lpdib, yp + 64 * i, col, row);
            else
                copy_block<S::N>(d, lpdib, yp + 64 * i, col, row);
        }
    }
    advance<S::W, S::H>(d, at);
}

} // namespace detail

// What all writers of the fast kernel sets share: the level shift and clip,
// the copy of one block into the DIB and the advance of the writers'
// position.  Included inside a kernel set's region (common/kernel_set.h),
// after common/state.h.
#pragma once

namespace detail {

// v = s + 128 in 16-bit arithmetic (a sample near the top of the range wraps
// negative and becomes 0, as on the 16-bit machine), then clipped to 0 ... 255.
inline void shift_clip_entry(std::int16_t& s) {
    const auto v = static_cast<std::int16_t>(s + 128);
    s = v < 0 ? std::int16_t{0} : (v > 255 ? std::int16_t{255} : v);
}

// The N entries of a block line, and their low bytes.
template <int N> struct BlockLine {
    typedef std::uint16_t Entries __attribute__((vector_size(2 * N)));
    typedef std::int16_t Signed __attribute__((vector_size(2 * N)));
    typedef std::uint8_t Bytes __attribute__((vector_size(N)));
};

// Line k of the N x N corner to top - k * stride: the low byte of each entry,
// a line at a time; with kShift, of each entry level-shifted and clipped as
// shift_clip_entry does (a 16-bit add that wraps, then the clip).
template <int N, bool kShift, std::size_t... K>
inline void copy_lines(std::uint8_t* top, const std::int16_t* b, std::ptrdiff_t stride,
                       std::index_sequence<K...>) {
    using Line = typename BlockLine<N>::Entries;
    using Bytes = typename BlockLine<N>::Bytes;
    auto line = [&](std::ptrdiff_t k) __attribute__((always_inline)) {
        Line v;
        std::memcpy(&v, b + 8 * k, sizeof v);
        if constexpr (kShift) {
            using Signed = typename BlockLine<N>::Signed;
            const Signed t = reinterpret_cast<Signed>(v + 128);
            const Signed lo = t < 0 ? Signed{} : t;
            v = reinterpret_cast<Line>(lo > 255 ? Signed{} + 255 : lo);
        }
        const Bytes px = __builtin_convertvector(v, Bytes);
        std::memcpy(top - k * stride, &px, sizeof px);
    };
    (line(static_cast<std::ptrdiff_t>(K)), ...);
}

// Whether the N x N block whose bottom line is stored row r0 and whose left
// column is c0 lies wholly inside the picture.
template <int N> inline bool block_inside(const Decode& d, int r0, int c0) {
    return r0 >= 0 && r0 + N <= d.sH && c0 >= 0 && c0 + N <= d.sW;
}

// The N x N corner of block b whose bottom line is stored row r0 of the
// picture as stored and whose left column is c0, each pixel inside the
// picture placed where the picture turned or mirrored (orient) has it:
// pixel (x, y) at turn.origin + x * turn.dx + y * turn.dy.
template <int N, bool kShift>
inline void copy_turned(const Decode& d, std::uint8_t* lpdib, const std::int16_t* b, int c0,
                        int r0) {
    const int top = r0 + N - 1; // the stored row of block line 0
    for (int k = 0; k < N; ++k) {
        const int stored = top - k;
        if (stored < 0 || stored >= d.sH) continue;
        std::uint8_t* const line = lpdib + d.turn.origin + (d.sH - 1 - stored) * d.turn.dy;
        for (int j = 0; j < N; ++j) {
            const int c = c0 + j;
            if (c < 0 || c >= d.sW) continue;
            std::int16_t v = b[8 * k + j];
            if constexpr (kShift) shift_clip_entry(v);
            line[c * d.turn.dx] = static_cast<std::uint8_t>(v);
        }
    }
}

// Copies the N x N corner of block b (row stride 8) so that its bottom line is
// stored row `row` and its left column is column col0; the DIB gets the low
// byte of each entry (with kShift, of each entry shift_clip_entry makes).
// Rows are addressed from lpdib (stored row 0) in the width of the address
// space: the pixel array may be far larger than 64 KiB.
template <int N, bool kShift = false>
inline void copy_block(const Decode& d, std::uint8_t* lpdib, const std::int16_t* b,
                       std::int16_t col0, std::int16_t row) {
    const int r0 = row, c0 = col0;
    const std::ptrdiff_t stride = d.Xsize;
    if (d.orient != 1) {
        copy_turned<N, kShift>(d, lpdib, b, c0, r0);
        return;
    }
    if constexpr (N >= 4) {
        if (block_inside<N>(d, r0, c0)) {
            // Wholly inside: straight-line, one step of -Xsize per line.
            copy_lines<N, kShift>(lpdib + (r0 + N - 1) * stride + c0, b, stride,
                                  std::make_index_sequence<N>{});
            return;
        }
    }
    // On an edge (or a corner of 2 x 2 or 1 x 1, too small for the vector
    // lines): only the part inside the picture.  The writers' positions
    // only ever cross the bottom and the right edge; the top and left are
    // clipped as well so that no position, however it came about (a file with
    // many scans keeps advancing below the picture until Y0 wraps), reaches
    // outside the pixel array.
    const int top = r0 + N - 1;
    const int k_first = top >= d.sH ? top - (d.sH - 1) : 0;
    const int k_end = r0 < 0 ? N + r0 : N;
    const int j_first = c0 < 0 ? -c0 : 0;
    const int j_end = c0 + N > d.sW ? d.sW - c0 : N;
    for (int k = k_first; k < k_end; ++k) {
        std::uint8_t* p = lpdib + (top - k) * stride + c0;
        for (int j = j_first; j < j_end; ++j) {
            std::int16_t v = b[8 * k + j];
            if constexpr (kShift) shift_clip_entry(v);
            p[j] = static_cast<std::uint8_t>(v);
        }
    }
}

// After each MCU of width W and height H: the next column, or the start of the
// next MCU row once the column reaches Xmax; Done_disp once the MCU row just
// left was the last one that reaches into the picture.
template <int W, int H> inline void advance(const Decode& d, Position& at) {
    at.X0 = static_cast<std::int16_t>(at.X0 + W);
    if (at.X0 >= d.Xmax) {
        at.X0 = 0;
        at.Y0 = static_cast<std::int16_t>(at.Y0 - H);
        if (at.Y0 <= -H) at.Done_disp = 1;
    }
}

} // namespace detail

// The colour conversion pixel by pixel, as written for the 16-bit machine:
// the form the writers' vector converter is checked against.  Needs the index
// tables Ridx, Gidx and Bidx filled (a colour frame set up).
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/state.h"

namespace pixelwise {

// The chrominance terms of one chroma sample: the JFIF YCbCr-to-RGB factors
// 1.402, 0.344, 0.714 and 1.772 scaled by 64 (with 21 for the Cb factor of
// green).  All 16-bit.
struct Chroma {
    std::int16_t r, g, b;
};
inline Chroma chroma_terms(std::int16_t cb, std::int16_t cr) {
    return {static_cast<std::int16_t>(90 * cr), static_cast<std::int16_t>(-21 * cb - 46 * cr),
            static_cast<std::int16_t>(113 * cb)};
}

// The cell of a 16-bit sum: its arithmetic shift right by 6, clamped to
// 0 ... 255.
inline int cell_of(int sum) {
    const int v = static_cast<std::int16_t>(sum) >> 6;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// One pixel: luminance y (sample - 128), the chroma terms that cover it and its
// dither cell's red, green and blue offsets.  Each sum is taken in 16 bits
// before the shift, as the 16-bit machine forms it.
inline std::int16_t to_index(std::int16_t y, Chroma t, std::int16_t dR, std::int16_t dG,
                             std::int16_t dB) {
    const auto l = static_cast<std::int16_t>((y + 128) * 64);
    return static_cast<std::int16_t>(krv::Ridx[cell_of(dR + t.r + l)] +
                                     krv::Gidx[cell_of(dG + t.g + l)] +
                                     krv::Bidx[cell_of(dB + t.b + l)]);
}

template <class R, int Line, int C> inline void region_pixel(std::int16_t* yp, Chroma t) {
    constexpr int e = 64 * (C / R::BW) + 8 * Line + C % R::BW;
    constexpr int d = R::DB * Line + (C / R::DB) * R::DH + C % R::DB;
    yp[e] = to_index(yp[e], t, R::D[d], R::D[d + R::N], R::D[d + 2 * R::N]);
}

// The SX x SY pixels that chroma sample J of chroma line K covers: its three
// terms are formed once and applied to each of them.
template <class R, int K, int J, std::size_t... P>
inline void region_group(std::int16_t* yp, const std::int16_t* cp, std::index_sequence<P...>) {
    const Chroma t = chroma_terms(cp[8 * K + J], cp[8 * K + J + 64]);
    (region_pixel<R, R::SY * K + static_cast<int>(P) / R::SX,
                  R::SX * J + static_cast<int>(P) % R::SX>(yp, t),
     ...);
}

template <class R, int K, std::size_t... J>
inline void region_line(std::int16_t* yp, const std::int16_t* cp, std::index_sequence<J...>) {
    (region_group<R, K, static_cast<int>(J)>(yp, cp, std::make_index_sequence<R::SX * R::SY>{}),
     ...);
}

template <class R, std::size_t... K>
inline void region_lines(std::int16_t* yp, const std::int16_t* cp, std::index_sequence<K...>) {
    (region_line<R, static_cast<int>(K)>(yp, cp, std::make_index_sequence<R::W / R::SX>{}), ...);
}

// A region of shape R (the writers' krv::detail::Region) converted in place,
// pixel by pixel in the order of the chroma samples.
template <class R> inline void convert_region(std::int16_t* yp, const std::int16_t* cp) {
    region_lines<R>(yp, cp, std::make_index_sequence<R::H / R::SY>{});
}

} // namespace pixelwise

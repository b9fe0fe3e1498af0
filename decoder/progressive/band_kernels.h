// The fast kernels of a band's first scan and of its refinement
// (common/band.h); the plain decoder of decoder/progressive.cpp is their
// reference.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/band.h"
#include "common/state.h"

namespace krv {

#define KRV_DECLARE_SET(set)                                                                       \
    namespace set {                                                                                \
    std::int16_t band_first(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n);  \
    std::int16_t refine(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n);      \
    int band_span(const Decode& d, const band::Scan& r, const std::uint8_t* data,                  \
                  std::size_t size, std::uint32_t from, std::uint32_t n);                          \
    }
KRV_DECLARE_SET(baseline)
KRV_DECLARE_SET(avx2)
#undef KRV_DECLARE_SET

} // namespace krv

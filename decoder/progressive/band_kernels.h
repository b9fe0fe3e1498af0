// The fast kernels of a band's first scan and of its refinement, of DC
// refinements and of DC scans from memory (common/band.h); the plain decoder of
// decoder/progressive.cpp is their reference.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/band.h"
#include "common/state.h"

namespace krv {

// Declared in the sources built for a fast set.
#ifdef KRV_SET
namespace KRV_SET {
std::int16_t band_first(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n);
std::int16_t refine(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n);
int band_span(const band::Slots& tb, const band::Scan& r, const std::uint8_t* data,
              std::size_t size, std::uint32_t from, std::uint32_t n, const band::Gate* gate);
std::int16_t dc_refine(Decode& d, const band::Dc& s, std::uint32_t from, std::uint32_t n);
int dc_span(const band::Slots& tb, const band::Dc& s, const std::uint8_t* data, std::size_t size,
            std::uint32_t from, std::uint32_t n, const band::Gate* gate);
} // namespace KRV_SET
#endif

} // namespace krv

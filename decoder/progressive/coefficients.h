// The coefficient buffer of a whole frame, for frames whose scans do not
// each carry every component of every MCU at once: progressive frames
// (T.81 Annex G) and sequential frames with non-interleaved scans (T.81
// A.2.2).  The scans decode quantised coefficients into it; at EOI the
// picture is made from it MCU by MCU, in the interleaved MCU order of the
// frame, through the same dequantisation, transforms and writers as an
// interleaved baseline scan.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "common/band.h"
#include "common/state.h"

namespace krv {
namespace coef {

// The blocks (common/state.h: kFullBlock, kCompactBlock) of the buffer.
constexpr std::uint8_t kNotInCorner = 0xFF;
// For each zig-zag position, its place among the corner's coefficients (the
// zig-zag positions whose frequencies are both below 4), or kNotInCorner.
inline constexpr std::array<std::uint8_t, 64> corner_slot = [] {
    std::array<std::uint8_t, 64> slot{};
    std::uint8_t n = 0;
    for (int k = 0; k < 64; ++k) {
        const int y = zag_zig[k] / 8, x = zag_zig[k] % 8;
        slot[k] = y < 4 && x < 4 ? n++ : kNotInCorner;
    }
    return slot;
}();

inline std::uint64_t mask(const std::int16_t* b) {
    std::uint64_t m;
    std::memcpy(&m, b, sizeof m);
    return m;
}
inline void set_mask(std::int16_t* b, std::uint64_t m) {
    std::memcpy(b, &m, sizeof m);
}
inline std::uint64_t compact_mask(const std::int16_t* b) {
    std::uint64_t m;
    std::memcpy(&m, b + kMaskEntry, sizeof m);
    return m;
}
inline void set_compact_mask(std::int16_t* b, std::uint64_t m) {
    std::memcpy(b + kMaskEntry, &m, sizeof m);
}

// Obtains the zero-filled buffer for the frame just set up, of compact
// blocks at half size, of masks for the components not shown; frame_X and frame_Y are its size as
// the header gave it.  0, or -1 after error_mem.
std::int16_t Obtain(Decode& d, std::uint16_t frame_X, std::uint16_t frame_Y);
// Gives the buffer back, if there is one.
void Release(Decode& d);
// The buffer's entries while it is held, n of them (for tests).
const std::int16_t* Entries(const Decode& d, std::size_t& n);

// Makes the picture from the buffer at EOI, MCU by MCU, until the writers
// report it complete.
void Write_picture(Decode& d);

// The current DC scan's blocks in the buffer as the kernels of DC scans
// read them (common/band.h).
band::Dc Dc_scan(const Decode& d);

// Whether any of entries 1 .. 63 of b is non-zero.
bool Has_ac(const std::int16_t* b);

} // namespace coef
} // namespace krv

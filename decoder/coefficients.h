// The coefficient buffer of a whole frame, for frames whose scans do not
// each carry every component of every MCU at once: progressive frames
// (T.81 Annex G) and sequential frames with non-interleaved scans (T.81
// A.2.2).  The scans decode quantised coefficients into it; at EOI the
// picture is made from it MCU by MCU, in the interleaved MCU order of the
// frame, through the same dequantisation, transforms and writers as an
// interleaved baseline scan.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/types.h"

namespace krv {
namespace coef {

// A block at full size: 64 quantised coefficients in zig-zag order, as the
// scans code them.  At half size the picture needs only the 16 of the 4x4
// low-frequency corner, and the scans only whether each of the others is
// non-zero: a compact block holds the corner's coefficients (in zig-zag
// order) and then a mask of the non-zero positions, 40 bytes.
// A component the writers do not read (the colour of grey output) needs
// only what its refinement scans read: the mask alone, 8 bytes.
constexpr unsigned kFullBlock = 64;    // entries of a block at full size
constexpr unsigned kCompactBlock = 20; // 16 coefficients and the 64-bit mask
constexpr unsigned kMaskEntry = 16;    // where the mask starts
constexpr unsigned kMaskBlock = 4;     // the mask alone
constexpr std::uint8_t kNotInCorner = 0xFF;
// For each zig-zag position, its place among the corner's coefficients, or
// kNotInCorner.
extern std::uint8_t corner_slot[64];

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

// One component's blocks: a grid that covers every MCU of the frame.
struct Grid {
    std::uint32_t cols = 0, rows = 0;           // the whole MCU grid, in blocks
    std::uint32_t scan_cols = 0, scan_rows = 0; // T.81 A.2.2: one-component scans
    std::uint8_t h = 0, v = 0;                  // blocks of one MCU, across and down
    std::int16_t* base = nullptr;
    unsigned stride = kFullBlock; // entries of one block
    std::int16_t* block(std::uint32_t col, std::uint32_t row) const {
        return base + stride * (static_cast<std::size_t>(row) * cols + col);
    }
};

extern Grid grid[4];
extern std::uint32_t mcu_cols, mcu_rows; // the MCU grid of the frame
extern bool held;                        // the buffer exists for this frame
extern bool compact;                     // its blocks are compact (half size)

// Obtains the zero-filled buffer for the frame just set up, of compact
// blocks at half size, of masks for the components not shown; frame_X and frame_Y are its size as
// the header gave it.  0, or -1 after error_mem.
std::int16_t Obtain(std::uint16_t frame_X, std::uint16_t frame_Y);
// Gives the buffer back, if there is one.
void Release();
// The buffer's entries while it is held, n of them (for tests).
const std::int16_t* Entries(std::size_t& n);

// Makes the picture from the buffer at EOI, MCU by MCU, until the writers
// report it complete.
void Write_picture();

// Whether any of entries 1 .. 63 of b is non-zero.
bool Has_ac(const std::int16_t* b);

} // namespace coef
} // namespace krv

#include "decoder/coefficients.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "common/kernels.h"
#include "common/state.h"
#include "decoder/crew.h"
#include "decoder/frame_threads.h"
#include "decoder/jpg.h"
#include "decoder/pipeline.h"
#include "platform/kernel.h"

namespace krv {
namespace coef {

Grid grid[4];
std::uint32_t mcu_cols, mcu_rows;
bool held;
bool compact;
std::uint8_t corner_slot[64];

namespace {

win::HGLOBAL hcoef;       // the buffer's global block, locked while it is held
std::size_t held_entries; // in it

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return b == 0 ? 0 : (a + b - 1) / b;
}

// The grids of the frame's components.  The MCU is that of the frame's
// layout: each component's sampling factors divided by the smallest ones.
// Returns the number of entries of all the grids' blocks.
std::uint64_t lay_out(std::uint16_t frame_X, std::uint16_t frame_Y) {
    std::uint8_t Hmin = 255, Vmin = 255, Hmax = 0, Vmax = 0;
    for (int c = 0; c < Nf; ++c) {
        Hmin = std::min(Hmin, Hi[c]);
        Vmin = std::min(Vmin, Vi[c]);
        Hmax = std::max(Hmax, Hi[c]);
        Vmax = std::max(Vmax, Vi[c]);
    }
    mcu_cols = ceil_div(frame_X, 8u * (Hmax / Hmin));
    mcu_rows = ceil_div(frame_Y, 8u * (Vmax / Vmin));
    std::uint64_t entries = 0;
    for (int c = 0; c < Nf; ++c) {
        Grid& g = grid[c];
        g.h = static_cast<std::uint8_t>(Hi[c] / Hmin);
        g.v = static_cast<std::uint8_t>(Vi[c] / Vmin);
        g.cols = mcu_cols * g.h;
        g.rows = mcu_rows * g.v;
        // T.81 A.1.1: the component is ceil(X * Hi / Hmax) samples wide.
        g.scan_cols = std::min(g.cols, ceil_div(ceil_div(frame_X * Hi[c], Hmax), 8));
        g.scan_rows = std::min(g.rows, ceil_div(ceil_div(frame_Y * Vi[c], Vmax), 8));
        g.stride = !must_decode[c] ? kMaskBlock : compact ? kCompactBlock : kFullBlock;
        entries += static_cast<std::uint64_t>(g.cols) * g.rows * g.stride;
    }
    return entries;
}

// The corner's places: zig-zag positions whose frequencies are both below 4.
void find_corner() {
    std::uint8_t n = 0;
    for (int k = 0; k < 64; ++k) {
        const int y = zag_zig[k] / 8, x = zag_zig[k] % 8;
        corner_slot[k] = y < 4 && x < 4 ? n++ : kNotInCorner;
    }
}

} // namespace

std::int16_t Obtain(std::uint16_t frame_X, std::uint16_t frame_Y) {
    Release();
    compact = half_size != 0;
    find_corner();
    const std::uint64_t bytes = lay_out(frame_X, frame_Y) * sizeof(std::int16_t);
    if (bytes > 0xFFFFFFFFu) {
        error_mem();
        return -1;
    }
    // A picture without lines or columns has no block to hold.
    held = true;
    held_entries = bytes / sizeof(std::int16_t);
    if (bytes == 0) return 0;
    hcoef =
        win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, static_cast<win::DWORD>(bytes));
    auto* p = static_cast<std::int16_t*>(win::GlobalLock(hcoef));
    if (p == nullptr) {
        Release();
        error_mem();
        return -1;
    }
    // Across threads the pages are cleared by all of them at once.
    if (Crew* const crew = frame_crew(pipeline::threads())) first_touch(*crew, p, bytes);
    for (int c = 0; c < Nf; ++c) {
        grid[c].base = p;
        p += static_cast<std::size_t>(grid[c].cols) * grid[c].rows * grid[c].stride;
    }
    return 0;
}

void Release() {
    if (hcoef != 0) {
        win::GlobalUnlock(hcoef);
        win::GlobalFree(hcoef);
        hcoef = 0;
    }
    held = false;
    held_entries = 0;
    end_frame_crew();
    for (Grid& g : grid)
        g.base = nullptr;
}

const std::int16_t* Entries(std::size_t& n) {
    n = held_entries;
    return grid[0].base;
}

namespace {

typedef std::int16_t Row __attribute__((vector_size(16)));

// A block into o in natural order; whether it has a non-zero AC
// coefficient.  Without one only the DC entry is needed.
bool from_full(std::int16_t* o, const std::int16_t* z) {
    const bool ac = Has_ac(z);
    if (!ac) {
        o[0] = z[0];
        return false;
    }
    for (unsigned k = 0; k < 64; ++k)
        o[zag_zig[k]] = z[k];
    return true;
}

// A compact block: its 4x4 corner, all that the half-size transform and
// the writers read.
bool from_compact(std::int16_t* o, const std::int16_t* z) {
    o[0] = z[0];
    if ((compact_mask(z) & ~1ull) == 0) return false;
    for (unsigned k = 1; k < 64; ++k)
        if (corner_slot[k] != kNotInCorner) o[zag_zig[k]] = z[corner_slot[k]];
    return true;
}

// One MCU of the frame's layout into Out, the components in frame order,
// each component's blocks left to right, then top to bottom (T.81 A.2.3):
// the order in which an interleaved scan delivers them.
void fill_mcu(const kernels::Table& k, std::int16_t* o, std::uint64_t m) {
    const auto mx = static_cast<std::uint32_t>(m % mcu_cols);
    const auto my = static_cast<std::uint32_t>(m / mcu_cols);
    for (int c = 0; c < Nf; ++c) {
        const Grid& g = grid[c];
        for (std::uint32_t v = 0; v < g.v; ++v)
            for (std::uint32_t h = 0; h < g.h; ++h) {
                // Blocks the writers do not read are not made.
                if (must_decode[c]) {
                    const std::int16_t* const z = g.block(mx * g.h + h, my * g.v + v);
                    k.reconstruct(o, static_cast<std::uint8_t>(c),
                                  compact ? from_compact(o, z) : from_full(o, z));
                }
                o += 64;
            }
    }
}

} // namespace

void Write_picture() {
    const kernels::Table& k = kernels::active();
    const kernels::Writer write = frame_writer(k);
    if (write == nullptr) return;
    // As an interleaved scan: at most n_mcu MCUs, and none after the writers
    // have placed the last MCU row.
    const std::uint64_t total =
        std::min<std::uint64_t>(n_mcu, static_cast<std::uint64_t>(mcu_cols) * mcu_rows);
    Crew* const crew = frame_crew(pipeline::threads());
    if (crew != nullptr && X0 == 0 && Done_disp == 0 && Xmax > 0) {
        int w, h;
        Mcu_extent(w, h);
        const auto per_row = static_cast<std::uint32_t>((Xmax + w - 1) / w);
        Write_rows(*crew, {&k, write, lpdib, total, per_row, w, h, Y0, fill_mcu});
        return;
    }
    for (std::uint64_t m = 0; m < total && !Done_disp; ++m) {
        fill_mcu(k, Out, m);
        write(lpdib, Out);
    }
}

bool Has_ac(const std::int16_t* b) {
    // Every entry but the DC one, or'ed together.
    Row any;
    std::memcpy(&any, b, sizeof any);
    any[0] = 0;
    for (int r = 1; r < 8; ++r) {
        Row v;
        std::memcpy(&v, b + 8 * r, sizeof v);
        any |= v;
    }
    std::uint64_t half[2];
    std::memcpy(half, &any, sizeof half);
    return (half[0] | half[1]) != 0;
}

} // namespace coef
} // namespace krv

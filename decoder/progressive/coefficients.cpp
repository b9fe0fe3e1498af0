#include "decoder/progressive/coefficients.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "common/kernels.h"
#include "common/memory.h"
#include "common/state.h"
#include "output/writers.h"
#include "platform/kernel.h"

namespace krv {
namespace coef {

namespace {

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return b == 0 ? 0 : (a + b - 1) / b;
}

// The grids of the frame's components.  The MCU is that of the frame's
// layout: each component's sampling factors divided by the smallest ones.
// Returns the number of blocks of all the grids.
std::uint64_t lay_out(Decode& d, std::uint16_t frame_X, std::uint16_t frame_Y) {
    std::uint8_t Hmin = 255, Vmin = 255, Hmax = 0, Vmax = 0;
    for (int c = 0; c < d.Nf; ++c) {
        Hmin = std::min(Hmin, d.Hi[c]);
        Vmin = std::min(Vmin, d.Vi[c]);
        Hmax = std::max(Hmax, d.Hi[c]);
        Vmax = std::max(Vmax, d.Vi[c]);
    }
    d.mcu_cols = ceil_div(frame_X, 8u * (Hmax / Hmin));
    d.mcu_rows = ceil_div(frame_Y, 8u * (Vmax / Vmin));
    std::uint64_t blocks = 0;
    for (int c = 0; c < d.Nf; ++c) {
        Grid& g = d.grid[c];
        g.h = static_cast<std::uint8_t>(d.Hi[c] / Hmin);
        g.v = static_cast<std::uint8_t>(d.Vi[c] / Vmin);
        g.cols = d.mcu_cols * g.h;
        g.rows = d.mcu_rows * g.v;
        // T.81 A.1.1: the component is ceil(X * Hi / Hmax) samples wide.
        g.scan_cols = std::min(g.cols, ceil_div(ceil_div(frame_X * d.Hi[c], Hmax), 8));
        g.scan_rows = std::min(g.rows, ceil_div(ceil_div(frame_Y * d.Vi[c], Vmax), 8));
        blocks += static_cast<std::uint64_t>(g.cols) * g.rows;
    }
    return blocks;
}

} // namespace

std::int16_t Obtain(Decode& d, std::uint16_t frame_X, std::uint16_t frame_Y) {
    Release(d);
    d.compact = d.half_size != 0;
    const unsigned stride = d.compact ? kCompactBlock : kFullBlock;
    const std::uint64_t bytes = lay_out(d, frame_X, frame_Y) * stride * sizeof(std::int16_t);
    // The buffer and the DIB are held together until the picture is made.
    const std::uint64_t dib = d.hdib != 0 ? win::GlobalSize(d.hdib) : 0;
    if (bytes > 0xFFFFFFFFu || !memory::within_limit(bytes + dib)) {
        error_mem(d);
        return -1;
    }
    // A picture without lines or columns has no block to hold.
    d.held = true;
    if (bytes == 0) return 0;
    d.hcoef =
        win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, static_cast<win::DWORD>(bytes));
    auto* p = static_cast<std::int16_t*>(win::GlobalLock(d.hcoef));
    if (p == nullptr) {
        Release(d);
        error_mem(d);
        return -1;
    }
    for (int c = 0; c < d.Nf; ++c) {
        d.grid[c].base = p;
        d.grid[c].stride = stride;
        p += static_cast<std::size_t>(d.grid[c].cols) * d.grid[c].rows * stride;
    }
    return 0;
}

void Release(Decode& d) {
    if (d.hcoef != 0) {
        win::GlobalUnlock(d.hcoef);
        win::GlobalFree(d.hcoef);
        d.hcoef = 0;
    }
    d.held = false;
    for (Grid& g : d.grid)
        g.base = nullptr;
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
void fill_mcu(Decode& d, const kernels::Table& k, std::uint32_t mx, std::uint32_t my) {
    std::int16_t* o = d.Out;
    for (int c = 0; c < d.Nf; ++c) {
        const Grid& g = d.grid[c];
        for (std::uint32_t v = 0; v < g.v; ++v)
            for (std::uint32_t h = 0; h < g.h; ++h) {
                // Blocks the writers do not read are not made.
                if (d.must_decode[c]) {
                    const std::int16_t* const z = g.block(mx * g.h + h, my * g.v + v);
                    k.reconstruct(d, o, static_cast<std::uint8_t>(c),
                                  d.compact ? from_compact(o, z) : from_full(o, z));
                }
                o += 64;
            }
    }
}

} // namespace

void Write_picture(Decode& d) {
    const kernels::Table& k = d.k;
    const kernels::Writer write = frame_writer(d, k);
    if (write == nullptr) return;
    // As an interleaved scan: at most n_mcu MCUs, and none after the writers
    // have placed the last MCU row.
    const std::uint64_t total =
        std::min<std::uint64_t>(d.n_mcu, static_cast<std::uint64_t>(d.mcu_cols) * d.mcu_rows);
    int w, h;
    Mcu_extent(d, w, h);
    for (std::uint64_t m = 0; m < total && !d.at.Done_disp; ++m) {
        fill_mcu(d, k, static_cast<std::uint32_t>(m % d.mcu_cols),
                 static_cast<std::uint32_t>(m / d.mcu_cols));
        write(d, d.at, d.lpdib, d.Out);
        // Every few MCU rows those placed are final: a caller may write them
        // out and take their memory again.
        if (d.options.rows_final != nullptr && d.at.X0 == 0 && !d.at.Done_disp &&
            (m / d.mcu_cols) % 4 == 3) {
            const int first = d.at.Y0 + h;
            d.options.rows_final(d.options.rows_ctx, d.hdib, first < 0 ? 0 : first);
        }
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

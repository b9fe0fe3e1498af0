#include "decoder/progressive/coefficients.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "common/kernels.h"
#include "common/memory.h"
#include "common/state.h"
#include "decoder/progressive/frame_threads.h"
#include "output/writers.h"
#include "platform/kernel.h"

namespace krv {
namespace coef {

namespace {

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return b == 0 ? 0 : (a + b - 1) / b;
}

// Whether component c's DC values lie apart from its blocks: in a
// progressive frame, for the blocks the writers read.
unsigned has_dc(const Decode& d, int c) {
    return d.SOFn == 0xC2 && d.must_decode[c] ? 1 : 0;
}

// The grids of the frame's components.  The MCU is that of the frame's
// layout: each component's sampling factors divided by the smallest ones.
// Returns the number of entries of all the grids' blocks: full or compact
// for the components the writers read, masks for the others.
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
    std::uint64_t entries = 0;
    for (int c = 0; c < d.Nf; ++c) {
        Grid& g = d.grid[c];
        g.h = static_cast<std::uint8_t>(d.Hi[c] / Hmin);
        g.v = static_cast<std::uint8_t>(d.Vi[c] / Vmin);
        g.cols = d.mcu_cols * g.h;
        g.rows = d.mcu_rows * g.v;
        // T.81 A.1.1: the component is ceil(X * Hi / Hmax) samples wide.
        g.scan_cols = std::min(g.cols, ceil_div(ceil_div(frame_X * d.Hi[c], Hmax), 8));
        g.scan_rows = std::min(g.rows, ceil_div(ceil_div(frame_Y * d.Vi[c], Vmax), 8));
        g.stride = !d.must_decode[c] ? kMaskBlock : d.compact ? kCompactBlock : kFullBlock;
        entries += static_cast<std::uint64_t>(g.cols) * g.rows * (g.stride + has_dc(d, c));
    }
    return entries;
}

} // namespace

std::int16_t Obtain(Decode& d, std::uint16_t frame_X, std::uint16_t frame_Y) {
    Release(d);
    d.compact = d.half_size != 0;
    const std::uint64_t bytes = lay_out(d, frame_X, frame_Y) * sizeof(std::int16_t);
    // The buffer and the DIB are held together until the picture is made.
    const std::uint64_t dib = d.hdib != 0 ? win::GlobalSize(d.hdib) : 0;
    if (bytes > 0xFFFFFFFFu || !memory::within_limit(bytes + dib)) {
        error_mem(d);
        return -1;
    }
    // A picture without lines or columns has no block to hold.
    d.held = true;
    d.coef_entries = bytes / sizeof(std::int16_t);
    if (bytes == 0) return 0;
    d.hcoef =
        win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, static_cast<win::DWORD>(bytes));
    auto* p = static_cast<std::int16_t*>(win::GlobalLock(d.hcoef));
    if (p == nullptr) {
        Release(d);
        error_mem(d);
        return -1;
    }
    // Across threads the pages are cleared by all of them at once; one
    // thread has the system give them all now, in the page sizes that it
    // hands out fastest.
    const Crew crew = frame_crew(d);
    if (crew.helpers > 0)
        first_touch(crew, p, bytes);
    else
        win::GlobalTouch(d.hcoef);
    // The blocks of every component, then the DC values of those that have
    // them apart.
    for (int c = 0; c < d.Nf; ++c) {
        d.grid[c].base = p;
        p += static_cast<std::size_t>(d.grid[c].cols) * d.grid[c].rows * d.grid[c].stride;
    }
    for (int c = 0; c < d.Nf; ++c) {
        d.grid[c].dc = has_dc(d, c) ? p : nullptr;
        p += static_cast<std::size_t>(d.grid[c].cols) * d.grid[c].rows * has_dc(d, c);
    }
    return 0;
}

const std::int16_t* Entries(const Decode& d, std::size_t& n) {
    n = d.coef_entries;
    return d.grid[0].base;
}

void Release(Decode& d) {
    if (d.hcoef != 0) {
        win::GlobalUnlock(d.hcoef);
        win::GlobalFree(d.hcoef);
        d.hcoef = 0;
    }
    d.held = false;
    d.coef_entries = 0;
    for (Grid& g : d.grid)
        g.base = g.dc = nullptr;
}

namespace {

typedef std::int16_t Row __attribute__((vector_size(16)));

// A block with the DC value dc into o in natural order; whether it has a
// non-zero AC coefficient.  Without one only the DC entry is needed.
bool from_full(std::int16_t* o, const std::int16_t* z, std::int16_t dc) {
    const bool ac = Has_ac(z);
    if (ac) {
        for (unsigned k = 1; k < 64; ++k)
            o[zag_zig[k]] = z[k];
    }
    o[0] = dc;
    return ac;
}

// A compact block: its 4x4 corner, all that the half-size transform and
// the writers read.
bool from_compact(std::int16_t* o, const std::int16_t* z, std::int16_t dc) {
    o[0] = dc;
    if ((compact_mask(z) & ~1ull) == 0) return false;
    for (unsigned k = 1; k < 64; ++k)
        if (corner_slot[k] != kNotInCorner) o[zag_zig[k]] = z[corner_slot[k]];
    return true;
}

// One MCU of the frame's layout into Out, the components in frame order,
// each component's blocks left to right, then top to bottom (T.81 A.2.3):
// the order in which an interleaved scan delivers them.
void fill_mcu(const Decode& d, const kernels::Table& k, std::int16_t* o, std::uint64_t m) {
    const auto mx = static_cast<std::uint32_t>(m % d.mcu_cols);
    const auto my = static_cast<std::uint32_t>(m / d.mcu_cols);
    for (int c = 0; c < d.Nf; ++c) {
        const Grid& g = d.grid[c];
        for (std::uint32_t v = 0; v < g.v; ++v)
            for (std::uint32_t h = 0; h < g.h; ++h) {
                // Blocks the writers do not read are not made.
                if (d.must_decode[c]) {
                    const std::uint32_t col = mx * g.h + h, row = my * g.v + v;
                    const std::int16_t* const z = g.block(col, row);
                    const std::int16_t dc = *g.dc_at(col, row);
                    k.reconstruct(d, o, static_cast<std::uint8_t>(c),
                                  d.compact ? from_compact(o, z, dc) : from_full(o, z, dc));
                }
                o += 64;
            }
    }
}

// The store's blocks that the picture no longer needs go back to the
// system as the writers fill the DIB, so that the two are not held whole at
// once: the blocks of the components the writers do not read (the masks that
// only the scans needed) at the start, those of the MCU rows made as the
// picture moves down.
class Behind {
  public:
    explicit Behind(const Decode& d) : d_(d) {
        for (int c = 0; c < d.Nf; ++c)
            if (!d.must_decode[c]) give_back(c, d.grid[c].rows);
    }
    // MCUs 0 .. mcus - 1 of the frame are made.
    void made(std::uint64_t mcus) {
        if (d_.mcu_cols == 0) return;
        const auto rows = static_cast<std::uint32_t>(mcus / d_.mcu_cols);
        for (int c = 0; c < d_.Nf; ++c) {
            const Grid& g = d_.grid[c];
            const std::uint32_t done = std::min(g.rows, rows * g.v);
            if (!d_.must_decode[c] || done <= gone_[c]) continue;
            // A call for every MCU row would cost more than its pages.
            const std::uint64_t bytes = std::uint64_t{done - gone_[c]} * g.cols * g.stride * 2;
            if (bytes >= kStep || done == g.rows) give_back(c, done);
        }
    }
    static void made(void* self, std::uint64_t mcus) { static_cast<Behind*>(self)->made(mcus); }

  private:
    static constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
    // Rows 0 .. rows - 1 of component c's blocks: those given back before
    // too, as the system takes back only whole pages of each part it is
    // told of.
    void give_back(int c, std::uint32_t rows) {
        const Grid& g = d_.grid[c];
        const std::size_t row = std::size_t{g.cols} * g.stride;
        const auto at = static_cast<std::size_t>(g.base - d_.grid[0].base);
        win::GlobalDiscardPart(d_.hcoef, static_cast<win::DWORD>(at * sizeof(std::int16_t)),
                               static_cast<win::DWORD>(rows * row * sizeof(std::int16_t)));
        gone_[c] = rows;
    }
    const Decode& d_;
    std::uint32_t gone_[4] = {}; // rows of each component's blocks given back
};

} // namespace

void Write_picture(Decode& d) {
    const kernels::Table& k = d.k;
    const kernels::Writer write = frame_writer(d, k);
    if (write == nullptr) return;
    Behind behind(d);
    // As an interleaved scan: at most n_mcu MCUs, and none after the writers
    // have placed the last MCU row.
    const std::uint64_t total =
        std::min<std::uint64_t>(d.n_mcu, static_cast<std::uint64_t>(d.mcu_cols) * d.mcu_rows);
    int w, h;
    Mcu_extent(d, w, h);
    const Crew crew = frame_crew(d);
    if (crew.helpers > 0 && d.at.X0 == 0 && d.at.Done_disp == 0 && d.Xmax > 0) {
        const auto per_row = static_cast<std::uint32_t>((d.Xmax + w - 1) / w);
        d.at = Write_rows(
            crew, {&d, write, total, per_row, w, h, d.at.Y0, fill_mcu, Behind::made, &behind});
        return;
    }
    for (std::uint64_t m = 0; m < total && !d.at.Done_disp; ++m) {
        fill_mcu(d, k, d.Out, m);
        write(d, d.at, d.lpdib, d.Out);
        if ((m + 1) % d.mcu_cols == 0) behind.made(m + 1);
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

band::Dc Dc_scan(const Decode& d) {
    band::Dc s{};
    for (std::uint8_t sc = 0; sc < d.Ns && sc < 4; ++sc) {
        const Grid& g = d.grid[d.s2f[sc]];
        // T.81 A.2.2: the MCU of a scan of one component is one block.
        const std::uint8_t h = d.Ns == 1 ? 1 : g.h, v = d.Ns == 1 ? 1 : g.v;
        // DC values apart from the blocks are one entry each, read and
        // written as the first of a full block.
        s.part[sc] = {g.dc_base(), g.cols, g.dc_stride(), h, v, d.Td[sc], d.s2f[sc]};
    }
    s.parts = d.Ns;
    s.cols = d.Ns == 1 ? d.grid[d.s2f[0]].scan_cols : d.mcu_cols;
    s.Ah = d.Ah;
    s.Al = d.Al;
    return s;
}

} // namespace coef
} // namespace krv

#include "decoder/frame_threads.h"

#include <algorithm>
#include <new>

#include "common/error.h"
#include "decoder/crew.h"
#include "platform/kernel.h"

namespace krv::coef {
namespace {

// The blocks of an MCU at most (T.81 A.2.3 allows no more in an interleaved
// MCU), 64 entries each.
constexpr unsigned kMcuEntries = 10 * 64;

struct Rows {
    const Picture* p;
    std::uint64_t made; // MCUs made in all
};

void write_row(const Rows& r, unsigned row) {
    const Picture& p = *r.p;
    alignas(64) std::int16_t mcu[kMcuEntries];
    const std::uint64_t from = std::uint64_t{row} * p.per_row;
    const std::uint64_t to = std::min<std::uint64_t>(from + p.per_row, r.made);
    Position at;
    at.Y0 = static_cast<std::int16_t>(p.top - static_cast<int>(row) * p.h);
    for (std::uint64_t m = from; m < to; ++m) {
        p.fill(*p.d, p.d->k, mcu, m);
        p.write(*p.d, at, p.d->lpdib, mcu);
    }
}

} // namespace

std::int16_t Start_frame_crew(Decode& d) {
    if (d.threads < 2 || d.hcrew != 0) return 0;
    // The crew lives in a block of its own to the end of the frame; without
    // a helper thread the frame uses one thread.
    d.hcrew = win::GlobalAlloc(win::GMEM_FIXED, sizeof(Crew));
    void* const p = win::GlobalLock(d.hcrew);
    if (p == nullptr) {
        end_frame_crew(d);
        error_mem(d);
        return -1;
    }
    d.crew = new (p) Crew;
    if (d.crew->start(d.threads - 1) == 0) {
        d.crew->~Crew();
        d.crew = nullptr;
    }
    return 0;
}

Crew* frame_crew(Decode& d) {
    return d.crew;
}

void end_frame_crew(Decode& d) {
    if (d.crew != nullptr) d.crew->~Crew();
    d.crew = nullptr;
    if (d.hcrew != 0) {
        win::GlobalUnlock(d.hcrew);
        win::GlobalFree(d.hcrew);
        d.hcrew = 0;
    }
}

void first_touch(Crew& crew, void* p, std::size_t bytes) {
    struct Block {
        volatile std::uint8_t* p;
        std::size_t bytes, piece;
    } b{static_cast<std::uint8_t*>(p), bytes, std::size_t{2} << 20};
    const auto pieces = static_cast<unsigned>((bytes + b.piece - 1) / b.piece);
    crew.run(
        pieces,
        [](void* ctx, unsigned i) {
            const Block& k = *static_cast<const Block*>(ctx);
            const std::size_t end = std::min(k.bytes, (i + std::size_t{1}) * k.piece);
            for (std::size_t at = i * k.piece; at < end; at += 4096)
                k.p[at] = 0;
        },
        &b);
}

Position Write_rows(Crew& crew, const Picture& p) {
    // The writers set Done_disp after the row whose top goes to or below -h:
    // the first row r with top <= r * h.
    const std::uint64_t last_row = p.top <= 0 ? 0 : (std::uint64_t(p.top) + p.h - 1) / p.h;
    Rows r{&p, std::min(p.total, (last_row + 1) * p.per_row)};
    const auto rows = static_cast<unsigned>((r.made + p.per_row - 1) / p.per_row);
    crew.run(
        rows, [](void* ctx, unsigned row) { write_row(*static_cast<const Rows*>(ctx), row); }, &r);
    Position at;
    at.X0 = static_cast<std::int16_t>((r.made % p.per_row) * p.w);
    at.Y0 = static_cast<std::int16_t>(p.top - static_cast<int>(r.made / p.per_row) * p.h);
    at.Done_disp = r.made >= (last_row + 1) * p.per_row ? 1 : 0;
    return at;
}

} // namespace krv::coef

#include "decoder/progressive/frame_threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "decoder/parallel/pipeline.h"

namespace krv::coef {
namespace {

// The blocks of an MCU at most (T.81 A.2.3 allows no more in an interleaved
// MCU), 64 entries each.
constexpr unsigned kMcuEntries = 10 * 64;

// Rows of the writers in one run of the crew: a band for each thread where
// the caller is told of the rows finished, otherwise as many as the run's
// record of rows finished holds.
constexpr unsigned kBandPerThread = 8;
constexpr unsigned kBandRows = kBandPerThread * pipeline::kMaxThreads;

struct Rows {
    const Picture* p;
    std::uint64_t made; // MCUs made in all
    unsigned first;     // the row of task 0
    unsigned n;         // tasks of this run
    // Of this run: the rows finished, and those before the first not
    // finished, which have been told as made.
    std::array<std::atomic<bool>, kBandRows> finished;
    unsigned told;
    std::mutex telling;

    // The MCUs of rows 0 .. first + tasks - 1.
    std::uint64_t mcus(unsigned tasks) const {
        return std::min<std::uint64_t>(made, std::uint64_t{first + tasks} * p->per_row);
    }
    // Task `task`'s row is made: the rows made without a gap before them
    // are told as soon as they are (by whichever thread finds them so),
    // rather than at the run's end.
    void finish(unsigned task) {
        finished[task].store(true, std::memory_order_release);
        const std::unique_lock<std::mutex> lock(telling, std::try_to_lock);
        if (!lock.owns_lock()) return;
        const unsigned was = told;
        while (told < n && finished[told].load(std::memory_order_acquire))
            ++told;
        if (told > was) p->made(p->made_ctx, mcus(told));
    }
};

void write_row(Rows& r, unsigned task) {
    const Picture& p = *r.p;
    const unsigned row = r.first + task;
    alignas(64) std::int16_t mcu[kMcuEntries];
    const std::uint64_t from = std::uint64_t{row} * p.per_row;
    const std::uint64_t to = std::min<std::uint64_t>(from + p.per_row, r.made);
    Position at;
    at.Y0 = static_cast<std::int16_t>(p.top - static_cast<int>(row) * p.h);
    for (std::uint64_t m = from; m < to; ++m) {
        p.fill(*p.d, p.d->k, mcu, m);
        p.write(*p.d, at, p.d->lpdib, mcu);
    }
    r.finish(task);
}

} // namespace

Crew frame_crew(const Decode& d) {
    const int threads = std::min(d.threads, pipeline::kMaxThreads);
    return {threads > 1 ? std::min(parallel::pool().ensure(threads - 1), threads - 1) : 0};
}

void Crew::run(unsigned tasks, parallel::Job::Task f, void* ctx) const {
    parallel::Job job(f, ctx, tasks, helpers);
    parallel::pool().run(job);
}

void first_touch(const Crew& crew, void* p, std::size_t bytes) {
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

Position Write_rows(const Crew& crew, const Picture& p) {
    // The writers set Done_disp after the row whose top goes to or below -h:
    // the first row r with top <= r * h.
    const std::uint64_t last_row = p.top <= 0 ? 0 : (std::uint64_t(p.top) + p.h - 1) / p.h;
    Rows r{&p, std::min(p.total, (last_row + 1) * p.per_row), 0, 0, {}, 0, {}};
    const auto rows = static_cast<unsigned>((r.made + p.per_row - 1) / p.per_row);
    // Where the caller is told of the rows finished, a band of rows at a
    // time, each told once all of it is made; never the last row.
    const Options& o = p.d->options;
    const unsigned band = o.rows_final != nullptr
                              ? kBandPerThread * static_cast<unsigned>(crew.helpers + 1)
                              : kBandRows;
    for (; r.first < rows; r.first += band) {
        const unsigned n = std::min(band, rows - r.first);
        for (unsigned i = 0; i < n; ++i)
            r.finished[i].store(false, std::memory_order_relaxed);
        r.n = n;
        r.told = 0;
        crew.run(
            n, [](void* ctx, unsigned i) { write_row(*static_cast<Rows*>(ctx), i); }, &r);
        const unsigned done = r.first + n; // rows made
        if (r.told < n) p.made(p.made_ctx, r.mcus(n));
        if (o.rows_final != nullptr && done < rows) {
            const int first = p.top - static_cast<int>(done - 1) * p.h;
            o.rows_final(o.rows_ctx, p.d->hdib, first < 0 ? 0 : first);
        }
    }
    Position at;
    at.X0 = static_cast<std::int16_t>((r.made % p.per_row) * p.w);
    at.Y0 = static_cast<std::int16_t>(p.top - static_cast<int>(r.made / p.per_row) * p.h);
    at.Done_disp = r.made >= (last_row + 1) * p.per_row ? 1 : 0;
    return at;
}

} // namespace krv::coef

// A scan decoded across threads: windows, parts, their marks put in step,
// and the hand-over to the driver's reader (decoder/parallel/span.h).
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/error.h"
#include "common/state.h"
#include "decoder/entropy/bits.h"
#include "decoder/parallel/pipeline.h"
#include "decoder/parallel/pool.h"
#include "decoder/parallel/span.h"
#include "decoder/parallel/span_decoder.h"
#include "decoder/parallel/windows.h"
#include "decoder/segments/buffer.h"
#include "output/writers.h"
#include "platform/kernel.h"

namespace krv::span {
namespace {

// A part of a window smaller than this is not worth a thread of its own.
std::size_t min_part(const Options& o) {
    return std::clamp<std::size_t>(window_bytes(o) / 8, 16, 1024);
}
// A parse begun at a guess is marked at each of its first kHead MCU starts,
// where the parse of the part before may meet it; that parse is marked at
// each of its first kTail MCU starts past its part's end.
constexpr std::uint32_t kHead = 96;
constexpr std::uint32_t kTail = 64;
// Every kEvery-th MCU start is marked too: the decode may be cut there.
constexpr std::uint32_t kEvery = 32;

} // namespace

namespace detail {

template <class T> T* carve(std::uint8_t*& p, std::size_t n) {
    p = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 15) &
                                        ~std::uintptr_t{15});
    T* const t = reinterpret_cast<T*>(p);
    p += n * sizeof(T);
    return t;
}

Decoder::Decoder(Decode& decode, const Crew& crew, const Memory& mem, std::uint8_t* p,
                 std::uint8_t* const* kept)
    : d(decode), k_(decode.k), crew_(crew),
      threads_(std::min(decode.threads, pipeline::kMaxThreads)), marks_(carve<Mark>(p, mem.marks)),
      write_(frame_writer(d, k_)) {
    for (int i = 0; i < 2; ++i) {
        Slot& slot = slots_[i];
        slot.truth = carve<Mark>(p, mem.marks);
        slot.cuts = carve<std::uint32_t>(p, mem.cuts);
        slot.part_of = carve<std::uint8_t>(p, mem.marks);
        slot.mcu_in_part = carve<std::uint32_t>(p, mem.marks);
        slot.kept = carve<Store>(p, mem.parts);
        std::uint8_t* q = kept[i];
        const bool keeps = q != nullptr;
        std::int16_t* const values = keeps ? carve<std::int16_t>(q, mem.kept) : nullptr;
        std::uint32_t* const starts =
            keeps ? carve<std::uint32_t>(q, mem.parts * mem.kept_mcus) : nullptr;
        // Each part keeps into a share of its own.
        const std::size_t share = keeps ? mem.kept / mem.parts : 0;
        for (unsigned j = 0; j < mem.parts; ++j)
            slot.kept[j] = {values + j * share, share, starts + j * mem.kept_mcus,
                            static_cast<std::uint32_t>(keeps ? mem.kept_mcus : 0), 0};
    }
    for (unsigned i = 0; i < mem.windows; ++i) {
        windows_[i].bounds = carve<Boundary>(p, mem.bounds());
        windows_[i].buf = carve<std::uint8_t>(p, mem.window);
    }
    Mcu_extent(d, w_, h_);
    per_row_ = (d.Xmax + w_ - 1) / w_;
    top_ = d.at.Y0;
    // The writers set Done_disp after the MCU row whose top goes to or below
    // -h: the scan ends there or at its last MCU, whichever comes first; that
    // MCU is the driver's, so that the scan ends as it always does.
    const std::uint64_t rows = (static_cast<std::uint64_t>(top_) + 2 * h_ - 1) / h_;
    const std::uint64_t last = rows * static_cast<std::uint64_t>(per_row_);
    cap_ = static_cast<std::uint32_t>((last < d.n_mcu ? last : d.n_mcu) - 1);
    if (cap_ > d.options.last_mcu) cap_ = d.options.last_mcu;
}

Position Decoder::position(std::uint32_t mcu) const {
    return {static_cast<std::int16_t>((mcu % per_row_) * w_),
            static_cast<std::int16_t>(top_ - static_cast<int>(mcu / per_row_) * h_), 0};
}

void Decoder::rows_final(std::uint32_t mcu) const {
    const std::uint32_t rows = mcu / static_cast<std::uint32_t>(per_row_);
    if (d.options.rows_final == nullptr || rows == 0) return;
    // MCU row k has its bottom line at stored row top_ - k * h.
    const int first = top_ - static_cast<int>(rows - 1) * h_;
    d.options.rows_final(d.options.rows_ctx, d.hdib, first < 0 ? 0 : first);
}

Window* Decoder::spare(const Window* a, const Window* b) {
    for (Window& w : windows_)
        if (&w != a && &w != b) return &w;
    return nullptr;
}

// The scan's first window is a quarter of the others: no decode goes beside
// its read and its parse.
std::size_t Decoder::bytes_at(const State& s) const {
    const std::size_t bytes = window_bytes(d);
    return s.file == first_file_ ? std::max<std::size_t>(bytes / 4, 128) : bytes;
}

Window* Decoder::take(const State& s, const Window* busy, std::size_t& begin) {
    begin = 0;
    if (ahead_ != nullptr && ahead_->file != s.file) {
        begin = d.Ri == 0 ? ahead_->at_of(s.file) : ahead_->size;
        if (begin >= ahead_->size) {
            begin = 0;
            ahead_ = nullptr;
        }
    }
    Window* const w = ahead_ != nullptr ? ahead_ : spare(busy, nullptr);
    ahead_ = nullptr;
    if (begin == 0 && w->file != s.file) w->read(d, s, bytes_at(s));
    return w;
}

void Decoder::parse_part(Slot& p, unsigned j) {
    Plan plan;
    plan.start_bit = 8 * std::uint64_t{p.part[j]} + (j == 0 ? p.start.bit : 0);
    plan.head = j == 0 ? 0 : kHead;
    plan.every = kEvery;
    plan.tail_from = j + 1 < p.parts ? 8 * std::uint64_t{p.part[j + 1]} : ~std::uint64_t{0};
    plan.tail = kTail;
    plan.max_mcus = cap_ - p.start.mcu;
    plan.capacity = kMarks;
    p.kept[j].mcus = 0;
    plan.store = p.kept[j].capacity > 0 ? &p.kept[j] : nullptr;
    p.count[j] = k_.parse(d, input(*p.win, p.win->size), plan, marks_ + std::size_t{j} * kMarks);
}

// Puts the parts' marks in step: part 0 begins true; each next part is true
// from its first mark that has the bit of a true mark of the part before.
// The true marks, up to the first MCU left to the driver's reader, go in
// order into p.truth; returns how many.
std::uint32_t Decoder::settle(Slot& p) {
    std::uint32_t n = 0;
    Offset offset{p.start.mcu, {}};
    std::memcpy(offset.dc, p.start.pred, sizeof offset.dc);
    std::uint32_t first = 0; // the part's first true mark
    for (unsigned j = 0; j < p.parts; ++j) {
        const Mark* const ours = marks_ + std::size_t{j} * kMarks;
        const Meeting at = j + 1 < p.parts
                               ? meet(ours, first, p.count[j], ours + kMarks, p.count[j + 1])
                               : Meeting{p.count[j], kNever};
        for (std::uint32_t i = first; i <= at.ours && i < p.count[j]; ++i) {
            const Mark t = offset.true_of(ours[i]);
            if (t.mcu > cap_) return n;
            if (i == at.ours) {
                offset = Offset::meeting(t, ours[kMarks + at.theirs]);
                break;
            }
            p.part_of[n] = static_cast<std::uint8_t>(j);
            p.mcu_in_part[n] = ours[i].mcu;
            p.truth[n++] = t;
        }
        if (at.theirs == kNever) break;
        first = at.theirs;
    }
    return n;
}

void Decoder::failed(unsigned i) {
    unsigned f = failed_.load();
    while (i < f && !failed_.compare_exchange_weak(f, i)) {
    }
}

// Cuts the true marks into pieces of work, costed by their bytes and
// blocks: each piece half of an even share of what is left after it, but no
// less than a kPieces-th of a thread's share, so that pieces shrink towards
// the window's end and the threads end it together; and where the marks
// pass from one part's parse to the next, so that each piece's MCUs are
// those one parse kept.  Returns how many.
std::uint32_t Decoder::cut(Slot& p) {
    const std::uint32_t n = p.true_marks;
    if (n < 2) return 0;
    const Mark* const v = p.truth;
    auto cost = [&](std::uint32_t a, std::uint32_t b) {
        return (v[b].bit - v[a].bit) / 8 + 16 * std::uint64_t{v[b].mcu - v[a].mcu} * d.nblocks_mcu;
    };
    const auto threads = static_cast<unsigned>(threads_);
    const std::uint64_t least = cost(0, n - 1) / (kPieces * threads) + 1;
    std::uint32_t items = 0;
    p.cuts[0] = 0;
    for (std::uint32_t a = 0, b = 1; b < n; ++b)
        if (b == n - 1 || p.part_of[b] != p.part_of[a] ||
            cost(a, b) >= std::max(least, cost(a, n - 1) / (2 * threads)))
            p.cuts[++items] = a = b;
    return items;
}

// The parse of one window and the decode of the one before go together: a
// job's tasks are the parts of parsing_ (first, so that it is settled
// early), then the pieces of decoding_, settled by the job before.
void Decoder::job_task(unsigned i) {
    Slot& p = *parsing_;
    if (i < p.parts) {
        parse_part(p, i);
        if (p.parsed.fetch_add(1) + 1 == p.parts) settled(p);
        return;
    }
    if (i - p.parts >= decoding_->items) return;
    parallel::await(told_);
    decode_item(*decoding_, i - p.parts);
}

// The marks of the window parsed put in step and cut; then, while the
// threads go on, the window after it is read from its last true mark.
void Decoder::settled(Slot& p) {
    p.true_marks = settle(p);
    p.items = cut(p);
    if (p.items == 0) return;
    // Where the window's decode ends and the next window's parse begins,
    // found here while the other threads go on, rather than between the
    // jobs: the file offset takes a pass over the window's bytes.
    p.win->move_to(p.truth[p.true_marks - 1], p.end);
    const State& next = p.end;
    if (next.mcu >= cap_) return;
    parallel::await(early_read_);
    Window* const w = spare(p.win, decoding_->win);
    ahead_ = w;
    std::size_t begin = 0;
    if (w == early_) begin = w->at_of(next.file);
    // Half a window at least after the settled start, or it is read again.
    if (w != early_ || w->size - std::min(begin, w->size) < window_bytes(d) / 2)
        w->read(d, next, bytes_at(next));
}

void Decoder::lead() {
    tell();
    if (early_ == nullptr) return;
    State from;
    from.file = parsing_->win->file_of(parsing_->win->size) - static_cast<off_t>(ahead_margin(d));
    early_->read(d, from, window_bytes(d) + ahead_margin(d));
    early_read_.store(true, std::memory_order_release);
    early_read_.notify_all();
}

// A piece from what its part's parse kept where it kept all its MCUs,
// otherwise decoded from its bits.
void Decoder::decode_item(const Slot& a, unsigned i) {
    Mark at = a.truth[a.cuts[i]];
    const Mark& to = a.truth[a.cuts[i + 1]];
    Position pos = position(at.mcu);
    const std::uint32_t mcus = to.mcu - at.mcu;
    const Store& kept = a.kept[a.part_of[a.cuts[i]]];
    const std::uint32_t first = a.mcu_in_part[a.cuts[i]];
    if (k_.replay_span != nullptr && first + mcus <= kept.mcus) {
        k_.replay_span(d, input(*a.win, a.win->size), kept, first, at.dc, mcus, pos);
        return;
    }
    if (k_.decode_span(d, input(*a.win, a.win->size), at, mcus, pos) != mcus || at.bit != to.bit)
        failed(i);
}

// p takes the window at s and its parts; false where it has fewer than two.
bool Decoder::prepare(Slot& p, const State& s, const Window* busy) {
    p.win = take(s, busy, p.begin);
    p.start = s;
    p.true_marks = p.items = 0;
    p.parsed.store(0);
    const std::size_t size = p.win->size - p.begin;
    p.parts = static_cast<unsigned>(
        std::min<std::size_t>(size / min_part(d.options), static_cast<unsigned>(threads_)));
    if (p.parts < 2) {
        p.parts = 0;
        return false;
    }
    for (unsigned j = 0; j <= p.parts; ++j)
        p.part[j] = p.begin + size * j / p.parts;
    return true;
}

void Decoder::tell() {
    if (to_tell_) rows_final(told_mcu_);
    to_tell_ = false;
    told_.store(true, std::memory_order_release);
    told_.notify_all();
}

void Decoder::windows(State& s) {
    first_file_ = s.file;
    decoding_->items = 0;
    decoding_->win = nullptr;
    for (;;) {
        Slot& a = *decoding_;
        Slot& b = *parsing_;
        // The window after the one settled, from its last true mark; or, where
        // none is, the window at s.
        const State from = a.items > 0 ? a.end : s;
        const bool parse = from.mcu < cap_ && prepare(b, from, a.items > 0 ? a.win : nullptr);
        if (!parse) b.parts = 0;
        if (a.items == 0 && !parse) {
            // Nothing settled, and a window too small for parts: it is
            // decoded in one.
            tell();
            if (from.mcu >= cap_ || !direct(*b.win, b.begin, s)) return;
            continue;
        }
        failed_.store(a.items);
        told_.store(!to_tell_);
        // The window after the one parsed is read early where the one parsed
        // is whole.
        early_ = parse && b.win->whole ? spare(a.items > 0 ? a.win : nullptr, b.win) : nullptr;
        early_read_.store(early_ == nullptr);
        crew_.run(
            b.parts + (a.items > 0 ? (kPieces + 1) * static_cast<unsigned>(threads_) : 0),
            [](void* self, unsigned i) { static_cast<Decoder*>(self)->job_task(i); }, this,
            [](void* self) { static_cast<Decoder*>(self)->lead(); });
        if (a.items > 0) {
            const std::uint32_t done = a.cuts[failed_.load()];
            if (done == 0) return;
            const Mark& m = a.truth[done];
            if (done == a.true_marks - 1)
                s = a.end;
            else
                a.win->move_to(m, s);
            told_mcu_ = s.mcu;
            to_tell_ = true;
            if (done != a.true_marks - 1 || m.mcu >= cap_) return;
        }
        // The window parsed settled nothing: from s (its start) the
        // driver's reader decodes.
        if (parse && b.items == 0) return;
        a.items = 0;
        if (parse) std::swap(decoding_, parsing_);
    }
}

// A window in one part: decoded straight on from its true start, as far as
// it holds whole MCUs; false where it ends the windows.
bool Decoder::direct(Window& w, std::size_t begin, State& s) {
    Mark at{8 * std::uint64_t{begin} + s.bit, s.mcu, {}};
    std::memcpy(at.dc, s.pred, sizeof at.dc);
    Position pos = position(s.mcu);
    // A few MCU rows at a time, each told final once written, so that a
    // caller can write them out and take their memory again early.
    const std::uint32_t rows = 4 * static_cast<std::uint32_t>(per_row_);
    std::uint32_t done = 0;
    for (;;) {
        const std::uint32_t want = std::min(rows, cap_ - at.mcu);
        const std::uint32_t n = k_.decode_span(d, input(w, w.size), at, want, pos);
        done += n;
        if (n < want || at.mcu >= cap_) break;
        rows_final(at.mcu);
    }
    if (done == 0) return false;
    w.move_to(at, s);
    rows_final(s.mcu);
    return at.mcu < cap_;
}

} // namespace detail

namespace {

using detail::Crew;
using detail::Decoder;

// The reader and the writers' position where the driver takes the scan up.
void hand_over(Decode& d, const Decoder& w, const State& s, ScanResume& from) {
    // With restart intervals, at an interval's start (its marker), or within
    // the last (as without them, within the scan's one interval).
    const std::uint32_t first = s.interval * static_cast<std::uint16_t>(d.Ri);
    if (d.Ri != 0 && s.mcu <= first) {
        fseeko(d.IFile, s.file, SEEK_SET);
        Reset_IBuff(d);
        from.interval = s.interval;
        d.at = w.position(s.interval * static_cast<std::uint16_t>(d.Ri));
        return;
    }
    // Within a stuffed 0xFF the reader stands on its second byte, which it
    // has made 0xFF.
    const bool inside_ff = s.bit > 0 && s.ff;
    fseeko(d.IFile, s.file + (inside_ff ? 1 : 0), SEEK_SET);
    Reset_IBuff(d);
    reset_bits(d);
    if (s.bit > 0) {
        if (inside_ff) d.IBuff[0] = 0xFF;
        d.IM = static_cast<std::uint8_t>(0x80 >> s.bit);
        d.fresh_interval = false;
    }
    from.mid = true;
    from.interval = s.interval;
    from.mcu = s.mcu - first;
    std::memcpy(from.pred, s.pred, sizeof from.pred);
    d.at = w.position(s.mcu);
}

bool eligible(const Decode& d) {
    return d.threads > 0 && d.k.parse != nullptr && d.k.decode_span != nullptr &&
           frame_writer(d, d.k) != nullptr && d.nblocks_mcu > 0 && d.nblocks_mcu <= kMaxMcuBlocks &&
           d.n_mcu > 1 && d.at.X0 == 0 && d.at.Y0 >= 0 && d.at.Done_disp == 0 && d.Xmax > 0;
}

} // namespace

std::int16_t Decode_scan(Decode& d, ScanResume& from) {
    const int threads = std::min(d.threads, pipeline::kMaxThreads);
    if (!eligible(d)) return 0;
    const off_t here = ftello(d.IFile);
    if (here < 0) return 0;
    State s;
    s.file = here - (d.IEnd - d.IBuff) + (d.IP - d.IBuff);
    const Memory mem(d, threads);
    const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_FIXED, static_cast<win::DWORD>(mem.bytes()));
    auto* p = static_cast<std::uint8_t*>(win::GlobalLock(h));
    if (p == nullptr) {
        if (h != 0) win::GlobalFree(h);
        error_mem(d);
        return -1;
    }
    // What the parts keep, for each of the two windows between their parse
    // and their decode.
    const Block kept[2] = {Block(mem.kept_bytes()), Block(mem.kept_bytes())};
    std::uint8_t* const at[2] = {kept[0].get(), kept[1].get()};
    if (mem.kept_bytes() > 0 && (at[0] == nullptr || at[1] == nullptr)) {
        win::GlobalUnlock(h);
        win::GlobalFree(h);
        error_mem(d);
        return -1;
    }
    {
        const Crew crew(threads);
        Decoder w(d, crew, mem, p, at);
        if (d.Ri == 0)
            w.speculate(s);
        else
            w.intervals(s);
        hand_over(d, w, s, from);
    }
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    return 0;
}

} // namespace krv::span

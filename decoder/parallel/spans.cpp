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
#include "decoder/segments/buffer.h"
#include "output/writers.h"
#include "platform/kernel.h"

namespace krv::span {
namespace {

// The bytes a window reads: as the options say, at least 128.
std::size_t window_bytes(const Options& o) {
    return o.window_bytes < 128 ? 128 : o.window_bytes;
}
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
constexpr std::uint32_t kMarks = 2048; // a part's marks at most
constexpr std::uint32_t kBoundaries = 8192;

// The threads of a decode: the caller and up to `helpers` workers of the
// process's pool take the tasks of each run in turn, and a run ends when all
// its tasks have.
class Crew {
  public:
    using Task = parallel::Job::Task;
    explicit Crew(int helpers) : helpers_(helpers) {}
    void run(unsigned tasks, Task f, void* ctx) const {
        parallel::Job job(f, ctx, tasks, helpers_);
        parallel::pool().run(job);
    }

  private:
    int helpers_;
};

// Where a window starts: the file offset of its first byte and what is true
// there.  Without restart intervals the scan is taken up at bit `bit` of that
// byte, at MCU `mcu` with the predictions pred; with them, at the start of
// interval `interval`, whose marker (for an interval after the first) is the
// window's first two bytes.
struct State {
    off_t file = 0;
    unsigned bit = 0;
    bool ff = false; // the byte there is a stuffed 0xFF (two bytes in the file)
    std::uint32_t mcu = 0;
    std::int16_t pred[4] = {0, 0, 0, 0};
    std::uint32_t interval = 0;
};

// A restart marker in a window: where its interval's data starts, the file
// offset of the marker and its code.
struct Boundary {
    std::size_t at;
    off_t file;
    std::uint8_t code;
};

class Decoder {
  public:
    Decoder(Decode& decode, const Crew& crew, std::uint8_t* buf, Mark* marks, std::uint32_t* cuts,
            Boundary* bounds);
    // Decode the window at s, without restart intervals and with them; false
    // where it settles nothing.  s then holds where the next window (or the
    // driver's reader) starts; stop is set where no window is to follow.
    bool speculate(State& s, bool& stop);
    bool intervals(State& s, bool& stop);
    bool direct(State& s, bool& stop);
    // The writers' position at MCU mcu of the scan.
    Position position(std::uint32_t mcu) const;
    // Tells the caller's hook of the rows that the MCUs before mcu finish.
    void rows_final(std::uint32_t mcu) const;
    std::uint32_t cap() const { return cap_; }

  private:
    void read(const State& s);
    off_t file_of(std::size_t at) const;
    // s: where the window's mark m stands in the file.
    void move_to(const Mark& m, State& s) const;
    Input input(std::size_t size) const { return {buf_, size, write_}; }
    void parse_part(unsigned j);
    std::uint32_t settle();
    std::uint32_t decode_marks(std::uint32_t n);
    void decode_item(unsigned i);
    void decode_interval(unsigned q);
    void failed(unsigned i);

    Decode& d;
    const kernels::Table& k_;
    const Crew& crew_;
    int threads_;
    std::uint8_t* const buf_;
    Mark* const marks_; // kMarks for each part, then the true ones in order
    std::uint32_t* const cuts_;
    Boundary* const bounds_;
    kernels::Writer write_;
    std::size_t size_ = 0; // unstuffed bytes in buf_
    off_t file_ = 0;       // the file offset of the window
    std::uint32_t nbounds_ = 0;
    unsigned parts_ = 0;
    std::size_t part_[pipeline::kMaxThreads + 1] = {};
    std::uint32_t count_[pipeline::kMaxThreads] = {};
    State start_;
    std::uint32_t first_bound_ = 0;
    std::atomic<unsigned> failed_{0};
    int w_ = 0, h_ = 0, per_row_ = 1, top_ = 0;
    std::uint32_t cap_ = 0; // the first MCU left to the driver's reader
};

Decoder::Decoder(Decode& decode, const Crew& crew, std::uint8_t* buf, Mark* marks,
                 std::uint32_t* cuts, Boundary* bounds)
    : d(decode), k_(decode.k), crew_(crew),
      threads_(std::min(decode.threads, pipeline::kMaxThreads)), buf_(buf), marks_(marks),
      cuts_(cuts), bounds_(bounds), write_(frame_writer(d, k_)) {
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

// The window's bytes from s.file, the stuffed zeros taken out; with restart
// intervals each RSTn marker taken out too and kept as a boundary.  The data
// stops before any other marker and before an 0xFF whose next byte lies
// past the window.
void Decoder::read(const State& s) {
    file_ = s.file;
    size_ = 0;
    nbounds_ = 0;
    if (fseeko(d.IFile, s.file, SEEK_SET) != 0) return;
    const std::size_t n = std::fread(buf_, 1, window_bytes(d.options), d.IFile);
    std::size_t r = 0, w = 0;
    while (r < n) {
        const void* ff = std::memchr(buf_ + r, 0xFF, n - r);
        const std::size_t e =
            ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - buf_) : n;
        if (w != r) std::memmove(buf_ + w, buf_ + r, e - r);
        w += e - r;
        r = e;
        if (r + 1 >= n) break;
        const std::uint8_t c = buf_[r + 1];
        if (c == 0x00) {
            buf_[w++] = 0xFF;
        } else if (d.Ri != 0 && c >= 0xD0 && c <= 0xD7 && nbounds_ < kBoundaries) {
            bounds_[nbounds_++] = {w, file_ + static_cast<off_t>(r), c};
        } else {
            break;
        }
        r += 2;
    }
    size_ = w;
}

// Without restart intervals only stuffed zeros were taken out: each 0xFF
// before `at` stands for two bytes of the file.
off_t Decoder::file_of(std::size_t at) const {
    std::size_t ffs = 0;
    for (const std::uint8_t* p = buf_; p < buf_ + at; ++ffs, ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, at - (p - buf_)));
        if (p == nullptr) break;
    }
    return file_ + static_cast<off_t>(at + ffs);
}

void Decoder::parse_part(unsigned j) {
    Plan p;
    p.start_bit = j == 0 ? start_.bit : 8 * std::uint64_t{part_[j]};
    p.head = j == 0 ? 0 : kHead;
    p.every = kEvery;
    p.tail_from = j + 1 < parts_ ? 8 * std::uint64_t{part_[j + 1]} : ~std::uint64_t{0};
    p.tail = kTail;
    p.max_mcus = cap_ - start_.mcu;
    p.capacity = kMarks;
    count_[j] = k_.parse(d, input(size_), p, marks_ + std::size_t{j} * kMarks);
}

namespace {

// What turns a part's marks into true ones: its parse counts MCUs and sums
// DC differences from its own start, which the meeting with the part before
// places in the scan.
struct Offset {
    std::uint32_t mcu;
    std::int16_t dc[4];
    Mark true_of(const Mark& m) const {
        Mark t = m;
        t.mcu += mcu;
        for (int c = 0; c < 4; ++c)
            t.dc[c] = static_cast<std::int16_t>(t.dc[c] + dc[c]);
        return t;
    }
    // The offset of the next part's marks, where its mark `theirs` meets
    // the true mark `ours`.
    static Offset meeting(const Mark& ours, const Mark& theirs) {
        Offset o{ours.mcu - theirs.mcu, {}};
        for (int c = 0; c < 4; ++c)
            o.dc[c] = static_cast<std::int16_t>(ours.dc[c] - theirs.dc[c]);
        return o;
    }
};

constexpr std::uint32_t kNever = ~0u;

// Where a part's marks from `from` on first share a bit with the next
// part's (both in order of their bits): the index in each; the part's mark
// count and kNever where they never meet.
struct Meeting {
    std::uint32_t ours, theirs;
};
Meeting meet(const Mark* ours, std::uint32_t from, std::uint32_t count, const Mark* theirs,
             std::uint32_t their_count) {
    for (std::uint32_t i = from, k = 0; i < count && k < their_count;) {
        if (ours[i].bit == theirs[k].bit) return {i, k};
        if (ours[i].bit < theirs[k].bit)
            ++i;
        else
            ++k;
    }
    return {count, kNever};
}

} // namespace

// Puts the parts' marks in step: part 0 begins true; each next part is true
// from its first mark that has the bit of a true mark of the part before.
// The true marks, up to the first MCU left to the driver's reader, go in
// order after the parts' own; returns how many.
std::uint32_t Decoder::settle() {
    Mark* const out = marks_ + std::size_t{parts_} * kMarks;
    std::uint32_t n = 0;
    Offset offset{start_.mcu, {}};
    std::memcpy(offset.dc, start_.pred, sizeof offset.dc);
    std::uint32_t first = 0; // the part's first true mark
    for (unsigned j = 0; j < parts_; ++j) {
        const Mark* const ours = marks_ + std::size_t{j} * kMarks;
        const Meeting at = j + 1 < parts_
                               ? meet(ours, first, count_[j], ours + kMarks, count_[j + 1])
                               : Meeting{count_[j], kNever};
        for (std::uint32_t i = first; i <= at.ours && i < count_[j]; ++i) {
            const Mark t = offset.true_of(ours[i]);
            if (t.mcu > cap_) return n;
            if (i == at.ours) {
                offset = Offset::meeting(t, ours[kMarks + at.theirs]);
                break;
            }
            out[n++] = t;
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

// Cuts the true marks into about four pieces of work for each thread, each
// of about as many bytes and blocks, and decodes them; returns the last mark
// reached without a failure.
std::uint32_t Decoder::decode_marks(std::uint32_t n) {
    const Mark* const v = marks_ + std::size_t{parts_} * kMarks;
    auto cost = [&](std::uint32_t a, std::uint32_t b) {
        return (v[b].bit - v[a].bit) / 8 + 16 * std::uint64_t{v[b].mcu - v[a].mcu} * d.nblocks_mcu;
    };
    const std::uint64_t piece = cost(0, n - 1) / (4 * static_cast<unsigned>(threads_)) + 1;
    std::uint32_t items = 0;
    cuts_[0] = 0;
    for (std::uint32_t a = 0, b = 1; b < n; ++b)
        if (b == n - 1 || cost(a, b) >= piece) cuts_[++items] = a = b;
    failed_.store(items);
    crew_.run(
        items, [](void* self, unsigned i) { static_cast<Decoder*>(self)->decode_item(i); }, this);
    return cuts_[failed_.load()];
}

void Decoder::decode_item(unsigned i) {
    const Mark* const v = marks_ + std::size_t{parts_} * kMarks;
    Mark at = v[cuts_[i]];
    const Mark& to = v[cuts_[i + 1]];
    Position pos = position(at.mcu);
    const std::uint32_t mcus = to.mcu - at.mcu;
    if (k_.decode_span(d, input(size_), at, mcus, pos) != mcus || at.bit != to.bit) failed(i);
}

bool Decoder::speculate(State& s, bool& stop) {
    read(s);
    parts_ = static_cast<unsigned>(size_ / min_part(d.options));
    if (parts_ > static_cast<unsigned>(threads_)) parts_ = static_cast<unsigned>(threads_);
    if (parts_ < 2) return direct(s, stop);
    for (unsigned j = 0; j <= parts_; ++j)
        part_[j] = size_ * j / parts_;
    start_ = s;
    crew_.run(
        parts_, [](void* self, unsigned j) { static_cast<Decoder*>(self)->parse_part(j); }, this);
    const std::uint32_t n = settle();
    if (n < 2) {
        stop = true;
        return false;
    }
    const std::uint32_t done = decode_marks(n);
    const Mark& m = marks_[std::size_t{parts_} * kMarks + done];
    stop = done != n - 1 || m.mcu >= cap_;
    if (done == 0) return false;
    move_to(m, s);
    return true;
}

// A window in one part: decoded straight on from its true start, as far as
// it holds whole MCUs.
bool Decoder::direct(State& s, bool& stop) {
    Mark at{s.bit, s.mcu, {}};
    std::memcpy(at.dc, s.pred, sizeof at.dc);
    Position pos = position(s.mcu);
    // A few MCU rows at a time, each told final once written, so that a
    // caller can write them out and take their memory again early.
    const std::uint32_t rows = 4 * static_cast<std::uint32_t>(per_row_);
    std::uint32_t done = 0;
    for (;;) {
        const std::uint32_t want = std::min(rows, cap_ - at.mcu);
        const std::uint32_t n = k_.decode_span(d, input(size_), at, want, pos);
        done += n;
        if (n < want || at.mcu >= cap_) break;
        rows_final(at.mcu);
    }
    stop = done == 0 || at.mcu >= cap_;
    if (done == 0) return false;
    move_to(at, s);
    return true;
}

void Decoder::move_to(const Mark& m, State& s) const {
    const std::size_t at = m.bit / 8;
    s.file = file_of(at);
    s.bit = static_cast<unsigned>(m.bit % 8);
    s.ff = at < size_ && buf_[at] == 0xFF;
    s.mcu = m.mcu;
    std::memcpy(s.pred, m.dc, sizeof s.pred);
}

// Interval start_.interval + q of the window: its data from its own
// boundary (the window's start for the first) up to the next.
void Decoder::decode_interval(unsigned q) {
    const std::size_t from = q == 0 ? 0 : bounds_[first_bound_ + q - 1].at;
    const std::size_t to = bounds_[first_bound_ + q].at;
    const std::uint32_t ri = static_cast<std::uint16_t>(d.Ri);
    const std::uint32_t mcu = (start_.interval + q) * ri;
    Position pos = position(mcu);
    Mark at{8 * std::uint64_t{from}, mcu, {0, 0, 0, 0}};
    if (k_.decode_span(d, input(to), at, ri, pos) != ri) failed(q);
}

bool Decoder::intervals(State& s, bool& stop) {
    read(s);
    start_ = s;
    // A window after the first interval starts on the marker before its own.
    first_bound_ = s.interval > 0 ? 1 : 0;
    stop = true;
    if (first_bound_ != 0 && (nbounds_ == 0 || bounds_[0].at != 0)) return false;
    const std::uint64_t ri = static_cast<std::uint16_t>(d.Ri);
    unsigned items = 0;
    for (std::uint32_t b = first_bound_; b < nbounds_; ++b) {
        const std::uint64_t i = s.interval + items;
        if ((i + 1) * ri > cap_) break;
        ++items;
        // The marker after interval i is RST(i mod 8); after a wrong one the
        // driver's reader says so.
        if (bounds_[b].code != 0xD0 + i % 8) break;
        if (b + 1 == nbounds_) stop = false;
    }
    if (items == 0) return false;
    failed_.store(items);
    crew_.run(
        items, [](void* self, unsigned q) { static_cast<Decoder*>(self)->decode_interval(q); },
        this);
    const unsigned done = failed_.load();
    if (done != items) stop = true;
    if (done == 0) return false;
    s.interval += done;
    s.file = bounds_[first_bound_ + done - 1].file;
    return true;
}

// The reader and the writers' position where the driver takes the scan up.
void hand_over(Decode& d, const Decoder& w, const State& s, ScanResume& from) {
    if (d.Ri != 0) {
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
    from.mcu = s.mcu;
    std::memcpy(from.pred, s.pred, sizeof from.pred);
    d.at = w.position(s.mcu);
}

bool eligible(const Decode& d) {
    return d.threads > 0 && d.k.parse != nullptr && d.k.decode_span != nullptr &&
           frame_writer(d, d.k) != nullptr && d.nblocks_mcu > 0 && d.nblocks_mcu <= kMaxMcuBlocks &&
           d.n_mcu > 1 && d.at.X0 == 0 && d.at.Y0 >= 0 && d.at.Done_disp == 0 && d.Xmax > 0;
}

// The memory of the windows: the bytes, the marks, the cuts and the
// boundaries.
struct Memory {
    std::size_t window, marks, cuts;
    Memory(const Options& o, int threads)
        : window(window_bytes(o)), marks(2 * std::size_t{kMarks} * static_cast<unsigned>(threads)),
          cuts(marks / 2) {}
    std::size_t bytes() const {
        return window + marks * sizeof(Mark) + cuts * sizeof(std::uint32_t) +
               kBoundaries * sizeof(Boundary) + 64;
    }
};

template <class T> T* carve(std::uint8_t*& p, std::size_t n) {
    p = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 15) &
                                        ~std::uintptr_t{15});
    T* const t = reinterpret_cast<T*>(p);
    p += n * sizeof(T);
    return t;
}

} // namespace

std::int16_t Decode_scan(Decode& d, ScanResume& from) {
    const int threads = std::min(d.threads, pipeline::kMaxThreads);
    if (!eligible(d)) return 0;
    const off_t here = ftello(d.IFile);
    if (here < 0) return 0;
    State s;
    s.file = here - (d.IEnd - d.IBuff) + (d.IP - d.IBuff);
    const Memory mem(d.options, threads);
    const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_FIXED, static_cast<win::DWORD>(mem.bytes()));
    auto* p = static_cast<std::uint8_t*>(win::GlobalLock(h));
    if (p == nullptr) {
        if (h != 0) win::GlobalFree(h);
        error_mem(d);
        return -1;
    }
    const int helpers =
        threads > 1 ? std::min(parallel::pool().ensure(threads - 1), threads - 1) : 0;
    {
        const Crew crew(helpers);
        if (threads == 1 || helpers > 0) {
            std::uint8_t* q = p + mem.window;
            Mark* const marks = carve<Mark>(q, mem.marks);
            std::uint32_t* const cuts = carve<std::uint32_t>(q, mem.cuts);
            Boundary* const bounds = carve<Boundary>(q, kBoundaries);
            Decoder w(d, crew, p, marks, cuts, bounds);
            bool stop = false;
            while (!stop && (d.Ri == 0 ? w.speculate(s, stop) : w.intervals(s, stop)))
                w.rows_final(d.Ri == 0 ? s.mcu : s.interval * static_cast<std::uint16_t>(d.Ri));
            hand_over(d, w, s, from);
        }
    }
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    return 0;
}

} // namespace krv::span

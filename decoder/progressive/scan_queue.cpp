#include "decoder/progressive/scan_queue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/band.h"
#include "common/kernels.h"
#include "decoder/parallel/pipeline.h"
#include "decoder/progressive/coefficients.h"
#include "decoder/progressive/frame_threads.h"
#include "decoder/progressive/scan_window.h"
#include "decoder/segments/buffer.h"

namespace krv::coef {

namespace {

constexpr std::size_t kRead = std::size_t{64} << 10; // bytes the driver reads at once
// Tasks queued and not done at most: each holds copies of its slots.
constexpr std::size_t kOpen = 12;
constexpr std::uint32_t kAll = ~0u; // every row done
constexpr unsigned kPieces = 8;     // pieces of a scan's intervals at most

// The file offset of the byte at IP.
off_t here(const Decode& d) {
    const off_t at = ftello(d.IFile);
    return at < 0 ? at : at - (d.IEnd - d.IBuff) + (d.IP - d.IBuff);
}

// The tables of a slot that a queued scan has no copy of, as those of a
// slot never defined: the kernels meet trouble there as they would.
struct Empty_slot {
    std::int16_t codes[16] = {};
    std::uint32_t look[1 << fast::kLook] = {};
    std::uint32_t dc[1 << fast::kFast] = {};
    std::uint64_t ac[1 << fast::kFast] = {};
    std::uint32_t refine[1 << fast::kLook] = {};
};
const Empty_slot kEmpty{};
band::Slots empty_slots() {
    band::Slots s{};
    for (int n = 0; n < 8; ++n) {
        s.maxcode[n] = s.mincode[n] = s.valptr[n] = kEmpty.codes;
        s.look_rows[n] = kEmpty.look;
        s.dc_rows[n] = kEmpty.dc;
    }
    for (auto& a : s.ac_rows)
        a = kEmpty.ac;
    for (auto& a : s.refine_rows)
        a = kEmpty.refine;
    return s;
}

} // namespace

// A copy of one Huffman slot's tables as the kernels of in-memory data read
// them (the driver may redefine the slot meanwhile); the queued scans that
// use the slot unchanged share it.
struct Slot_copy {
    int n; // the slot
    std::int16_t maxcode[16], mincode[16], valptr[16];
    std::vector<std::uint8_t> values;
    std::uint32_t look[1 << fast::kLook];
    std::vector<std::uint32_t> dc; // a DC slot's rows
    std::vector<std::uint64_t> ac; // an AC slot's
    std::vector<std::uint32_t> refine;

    Slot_copy(const Tables& t, int slot) : n(slot) {
        std::memcpy(maxcode, t.maxcode[n], sizeof maxcode);
        std::memcpy(mincode, t.mincode[n], sizeof mincode);
        std::memcpy(valptr, t.valptr[n], sizeof valptr);
        values.assign(t.huffval[n], t.huffval[n] + t.huffm[n]);
        std::memcpy(look, t.look_rows[n], sizeof look);
        if (n < 4)
            dc.assign(std::begin(t.dc_rows[n]), std::end(t.dc_rows[n]));
        else {
            ac.assign(std::begin(t.ac_rows[n - 4]), std::end(t.ac_rows[n - 4]));
            refine.assign(std::begin(t.refine_rows[n - 4]), std::end(t.refine_rows[n - 4]));
        }
    }
    // Whether the slot of t is still what this copy holds.
    bool same(const Tables& t) const {
        const bool rows =
            n < 4 ? std::memcmp(dc.data(), t.dc_rows[n], sizeof t.dc_rows[n]) == 0
                  : std::memcmp(ac.data(), t.ac_rows[n - 4], sizeof t.ac_rows[n - 4]) == 0;
        return rows && std::memcmp(maxcode, t.maxcode[n], sizeof maxcode) == 0 &&
               std::memcmp(mincode, t.mincode[n], sizeof mincode) == 0 &&
               std::memcmp(valptr, t.valptr[n], sizeof valptr) == 0 &&
               std::memcmp(look, t.look_rows[n], sizeof look) == 0 && values.size() == t.huffm[n] &&
               std::equal(values.begin(), values.end(), t.huffval[n]);
    }
    void show(band::Slots& s) const {
        s.maxcode[n] = maxcode;
        s.mincode[n] = mincode;
        s.valptr[n] = valptr;
        s.huffval[n] = values.data();
        s.huffm[n] = static_cast<std::uint16_t>(values.size());
        s.look_rows[n] = look;
        if (n < 4)
            s.dc_rows[n] = dc.data();
        else {
            s.ac_rows[n - 4] = ac.data();
            s.refine_rows[n - 4] = refine.data();
        }
    }
};

struct Queued;

// A run of a queued scan's restart intervals, decoded as one task: the
// intervals of a scan go across the workers in as many pieces as there
// are threads.
struct Piece {
    Queued* scan;
    std::uint32_t first, last;  // intervals first .. last - 1
    off_t start;                // the file offset of interval first's bytes, or -1
    Scan_window* window;        // while it runs
    std::uint32_t lo[4], hi[4]; // the rows of each part's blocks that it touches
    // Of those, the rows below done[q] are done (all once it is kAll).
    std::atomic<std::uint32_t> done[4];
    void publish(unsigned q, std::uint32_t rows) {
        done[q].store(rows, std::memory_order_release);
        done[q].notify_all();
    }
    static void at_row(void* ctx, std::uint32_t row);
    static bool refill(void* ctx, const std::uint8_t*& p, const std::uint8_t*& limit,
                       const std::uint8_t*& near) {
        return static_cast<Piece*>(ctx)->window->refill(p, limit, near);
    }
    bool decode();
};

// One queued scan: where its bytes are, its tables, what it decodes, and
// how far.
struct Queued {
    const kernels::Table* k;
    bool dc;
    band::Scan band;
    band::Dc dcs;             // its cols: the scan's MCUs of a row, for band scans too
    std::uint32_t units, per; // the scan's MCUs, and those of a restart interval
    std::uint8_t fc[4], parts;
    std::uint8_t rows_per[4]; // rows of each part's blocks in a row of the scan's MCUs
    Queued* after[4];         // the scan each part's component waits for, or null
    Piece pieces[kPieces];
    unsigned npieces = 1;
    std::atomic<unsigned> left{0};              // pieces not done
    std::shared_ptr<const Slot_copy> copies[4]; // of the slots it uses
    band::Slots slots = empty_slots();
    int fd;             // the input's descriptor
    std::size_t window; // bytes of a piece's window

    // Waits until rows lo .. hi - 1 of component c's blocks are done.
    void wait(std::uint8_t c, std::uint32_t lo, std::uint32_t hi) const {
        for (unsigned q = 0; q < parts; ++q) {
            if (fc[q] != c) continue;
            for (unsigned i = 0; i < npieces; ++i) {
                const Piece& p = pieces[i];
                if (p.hi[q] <= lo || p.lo[q] >= hi) continue;
                const std::uint32_t need = std::min(hi, p.hi[q]);
                for (std::uint32_t v; (v = p.done[q].load(std::memory_order_acquire)) < need;)
                    p.done[q].wait(v, std::memory_order_acquire);
            }
        }
    }
    // The pieces of intervals, each with the rows it touches.
    void cut(unsigned most) {
        const std::uint32_t intervals = (units + per - 1) / per;
        npieces = std::max(1u, std::min({most, kPieces, intervals / 4}));
        for (unsigned i = 0; i < npieces; ++i) {
            Piece& p = pieces[i];
            p.scan = this;
            p.first = static_cast<std::uint32_t>(std::uint64_t{intervals} * i / npieces);
            p.start = -1;
            p.last = static_cast<std::uint32_t>(std::uint64_t{intervals} * (i + 1) / npieces);
            const std::uint32_t top = p.first * per / dcs.cols;
            const std::uint32_t bottom = (std::min(p.last * per, units) - 1) / dcs.cols + 1;
            for (unsigned q = 0; q < parts; ++q) {
                p.lo[q] = top * rows_per[q];
                p.hi[q] = bottom * rows_per[q];
                p.done[q].store(p.lo[q]);
            }
        }
        left.store(npieces);
    }
};

// Row `row` of the scan's MCUs may start once the scans before have
// finished the rows of blocks it covers.
void Piece::at_row(void* ctx, std::uint32_t row) {
    auto& p = *static_cast<Piece*>(ctx);
    const Queued& t = *p.scan;
    for (unsigned q = 0; q < t.parts; ++q) {
        p.publish(q, row * t.rows_per[q]);
        if (t.after[q] != nullptr)
            t.after[q]->wait(t.fc[q], row * t.rows_per[q], (row + 1) * t.rows_per[q]);
    }
}

// Decodes the piece's restart intervals in turn; false where one met
// trouble.
bool Piece::decode() {
    const Queued& t = *scan;
    Scan_window w;
    if (start < 0 || !w.open(t.fd, start, t.window)) return false;
    window = &w;
    band::Gate gate{at_row, this, refill};
    for (std::uint32_t i = first, from = first * t.per; i < last; ++i, from += t.per) {
        // Interval i - 1 ends at RST((i - 1) mod 8).
        if (i > first) {
            if (w.end_code() != 0xD0 + (i - 1) % 8) return false;
            w.pass_marker();
        }
        if (!w.begin_interval()) return false;
        gate.near = w.near();
        const std::uint32_t n = std::min(t.per, t.units - from);
        const int rc = t.dc ? t.k->dc_span(t.slots, t.dcs, w.data(), w.size(), from, n, &gate)
                            : t.k->band_span(t.slots, t.band, w.data(), w.size(), from, n, &gate);
        if (rc != 0) return false;
    }
    return true;
}

namespace {

// Where the scan's bytes from `start` end: the file offset of the first
// marker other than RSTn (or of the file's end).  Each piece of q learns
// where its first interval's bytes start, after the RSTn that ends the
// interval before (-1 where that marker is not there or not the one due).
off_t find_end(std::FILE* f, off_t start, std::uint8_t* buf, Queued& q) {
    std::uint32_t rst = 0;
    q.pieces[0].start = start;
    unsigned next = 1; // the next piece to learn its start
    auto at_rst = [&](off_t file, std::uint8_t code) {
        for (; next < q.npieces && q.pieces[next].first <= rst + 1; ++next)
            if (q.pieces[next].first == rst + 1 && code == 0xD0 + rst % 8)
                q.pieces[next].start = file + 2;
        ++rst;
    };
    for (off_t at = start;;) {
        fseeko(f, at, SEEK_SET);
        const std::size_t n = std::fread(buf, 1, kRead, f);
        std::size_t r = 0;
        while (r < n) {
            const void* ff = std::memchr(buf + r, 0xFF, n - r);
            if (ff == nullptr) {
                r = n;
                break;
            }
            r = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - buf);
            // The pair's second byte comes with the next read.
            if (r + 1 >= n) break;
            const std::uint8_t c = buf[r + 1];
            if (c != 0x00) {
                if (c < 0xD0 || c > 0xD7) return at + static_cast<off_t>(r);
                at_rst(at + static_cast<off_t>(r), c);
            }
            r += 2;
        }
        at += static_cast<off_t>(r);
        if (n < kRead) return at;
    }
}

} // namespace

struct Scan_queue::Mark {
    off_t file; // the frame's first SOS marker
    Tables_mark tables;
    std::int16_t Ri;
    bool jfif_seen;
    int adobe_transform;
    std::int8_t exif_orientation;
};

Scan_queue::Scan_queue(Decode& d) : d_(d) {
    const kernels::Table& k = d.k;
    on_ = d.SOFn == 0xC2 && d.threads > 1 && k.band_span != nullptr && k.dc_span != nullptr &&
          d.options.scan_done == nullptr && d.frame_Y != 0 && here(d) >= 0 &&
          fileno(d.IFile) >= 0 && frame_crew(d).helpers > 0;
    d.queue = on_ ? this : nullptr;
}

Scan_queue::~Scan_queue() {
    settle();
    if (d_.queue == this) d_.queue = nullptr;
}

void Scan_queue::mark() {
    if (!on_ || mark_ != nullptr) return;
    mark_ = std::make_unique<Mark>();
    Mark& m = *mark_;
    // The marker's two bytes lie just before IP.
    m.file = here(d_) - 2;
    if (!Mark_tables(d_, m.tables)) {
        on_ = false;
        d_.queue = nullptr;
        return;
    }
    m.Ri = d_.Ri;
    m.jfif_seen = d_.jfif_seen;
    m.adobe_transform = d_.adobe_transform;
    m.exif_orientation = d_.exif_orientation;
}

void Scan_queue::run(Piece& p) {
    Queued& q = *p.scan;
    if (!p.decode()) trouble_.store(true);
    for (unsigned i = 0; i < q.parts; ++i)
        p.publish(i, kAll);
    if (q.left.fetch_sub(1) != 1) return;
    for (auto& c : q.copies)
        c.reset();
    std::lock_guard<std::mutex> lock(m_);
    --open_;
    changed_.notify_all();
}

// Takes the next task and runs it, the lock released meanwhile; false
// where none is waiting.
bool Scan_queue::take_one(std::unique_lock<std::mutex>& lock) {
    if (next_ == tasks_.size()) return false;
    Piece& p = *tasks_[next_++];
    lock.unlock();
    run(p);
    lock.lock();
    return true;
}

// A worker's loop: tasks in the file's order until the queue closes.
void Scan_queue::work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        if (take_one(lock)) continue;
        if (closing_) return;
        changed_.wait(lock);
    }
}

void Scan_queue::start_workers() {
    if (job_ != nullptr) return;
    const int helpers = frame_crew(d_).helpers;
    job_ = std::make_unique<parallel::Job>(
        [](void* q, unsigned) { static_cast<Scan_queue*>(q)->work(); }, this,
        static_cast<unsigned>(helpers), helpers);
    parallel::pool().start(*job_);
}

bool Scan_queue::settle() {
    if (job_ == nullptr && scans_.empty()) return trouble_.load();
    {
        std::unique_lock<std::mutex> lock(m_);
        closing_ = true;
        changed_.notify_all();
        // The calling thread takes what no worker has taken.
        while (take_one(lock)) {
        }
    }
    if (job_ != nullptr) parallel::pool().finish(*job_);
    job_.reset();
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return open_ == 0; });
    closing_ = false;
    tasks_.clear();
    scans_.clear();
    next_ = 0;
    std::fill(std::begin(last_), std::end(last_), nullptr);
    return trouble_.load();
}

std::int16_t Scan_queue::rewind() {
    Decode& d = d_;
    Release(d);
    on_ = false;
    alone_ = true;
    trouble_.store(false);
    const Mark& m = *mark_;
    d.screwy = 0;
    d.screwy_msg[0] = '\0';
    d.said_fmt = nullptr;
    d.scan_seen = false;
    d.decided = false;
    d.to_coefficients = false;
    std::memset(d.coded_al, -1, sizeof d.coded_al);
    d.Ri = m.Ri;
    d.jfif_seen = m.jfif_seen;
    d.adobe_transform = m.adobe_transform;
    d.exif_orientation = m.exif_orientation;
    if (Restore_tables(d, m.tables) != 0) return -1;
    fseeko(d.IFile, m.file, SEEK_SET);
    Reset_IBuff(d);
    return 0;
}

bool Scan_queue::copy(Queued& q, unsigned i, int slot) {
    std::shared_ptr<const Slot_copy>& last = copied_[slot];
    if (last == nullptr || !last->same(d_.tables)) {
        try {
            last = std::make_shared<const Slot_copy>(d_.tables, slot);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    q.copies[i] = last;
    last->show(q.slots);
    return true;
}

int Scan_queue::push() {
    Decode& d = d_;
    if (!on_ || mark_ == nullptr) return 0;
    const off_t start = here(d);
    auto t = std::make_unique<Queued>();
    if (chunk_ == nullptr) chunk_.reset(new (std::nothrow) std::uint8_t[kRead]);
    if (start < 0 || chunk_ == nullptr) {
        settle();
        return 0;
    }

    // What the scan decodes.
    Queued& q = *t;
    q.fd = fileno(d.IFile);
    q.window = d.options.scan_window;
    q.k = &d.k;
    q.dc = d.Ss == 0;
    q.parts = d.Ns;
    const std::uint32_t ri = static_cast<std::uint16_t>(d.Ri);
    const Grid& g0 = d.grid[d.s2f[0]];
    q.units = d.Ns == 1 ? g0.scan_cols * g0.scan_rows : d.mcu_cols * d.mcu_rows;
    q.per = ri == 0 ? q.units : ri;
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc) {
        const std::uint8_t fc = d.s2f[sc];
        const Grid& g = d.grid[fc];
        q.fc[sc] = fc;
        q.rows_per[sc] = d.Ns == 1 ? 1 : g.v;
        q.after[sc] = last_[fc];
        if (q.dc && d.Ah == 0 && !copy(q, sc, d.Td[sc] & 3)) return settle(), 0;
    }
    q.dcs = Dc_scan(d);
    const auto slot = static_cast<std::uint8_t>(d.Ta[0] + 4);
    q.band = {g0.base, g0.cols, g0.scan_cols, g0.stride, d.Ss, d.Se, d.Ah, d.Al, slot};
    if (!q.dc && !copy(q, 0, slot)) return settle(), 0;
    q.cut(static_cast<unsigned>(frame_crew(d).helpers + 1));
    fseeko(d.IFile, find_end(d.IFile, start, chunk_.get(), q), SEEK_SET);
    Reset_IBuff(d);

    std::unique_lock<std::mutex> lock(m_);
    // With too many tasks open, the calling thread helps or waits.
    while (open_ >= kOpen)
        if (!take_one(lock)) changed_.wait(lock);
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc)
        last_[d.s2f[sc]] = &q;
    for (unsigned i = 0; i < q.npieces; ++i)
        tasks_.push_back(&q.pieces[i]);
    scans_.push_back(std::move(t));
    ++open_;
    changed_.notify_all();
    lock.unlock();
    start_workers();
    return 1;
}

} // namespace krv::coef

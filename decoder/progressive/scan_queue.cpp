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
#include "decoder/progressive/unstuff.h"
#include "decoder/segments/buffer.h"

namespace krv::coef {

namespace {

constexpr std::size_t kRead = std::size_t{1} << 20; // bytes of the file read at once
// Tasks queued and not done at most: each holds a copy of the tables.
constexpr std::size_t kOpen = 12;
constexpr std::uint32_t kAll = ~0u; // every row done

// The file offset of the byte at IP.
off_t here(const Decode& d) {
    const off_t at = ftello(d.IFile);
    return at < 0 ? at : at - (d.IEnd - d.IBuff) + (d.IP - d.IBuff);
}

// The slots' tables as the scan's kernels read them, in a Tables of the
// task's own: the driver may redefine the slots meanwhile.
void copy_slot(const Tables& from, Tables& to, std::vector<std::uint8_t>* values, int n) {
    std::memcpy(to.maxcode[n], from.maxcode[n], sizeof to.maxcode[n]);
    std::memcpy(to.mincode[n], from.mincode[n], sizeof to.mincode[n]);
    std::memcpy(to.valptr[n], from.valptr[n], sizeof to.valptr[n]);
    std::memcpy(to.look_rows[n], from.look_rows[n], sizeof to.look_rows[n]);
    if (n < 4)
        std::memcpy(to.dc_rows[n], from.dc_rows[n], sizeof to.dc_rows[n]);
    else
        std::memcpy(to.ac_rows[n - 4], from.ac_rows[n - 4], sizeof to.ac_rows[n - 4]);
    values[n].assign(from.huffval[n], from.huffval[n] + from.huffm[n]);
    to.huffval[n] = values[n].data();
    to.huffm[n] = from.huffm[n];
}

} // namespace

// One queued scan: its bytes, its tables, what it decodes, and how far.
struct Queued {
    Scan_queue* queue;
    const kernels::Table* k;
    bool dc;
    band::Scan band;
    band::Dc dcs;
    std::uint32_t units, per; // the scan's MCUs, and those of a restart interval
    std::uint8_t fc[4], parts;
    std::uint8_t rows_per[4];           // rows of each part's blocks in a row of the scan's MCUs
    Queued* after[4];                   // the task each part's component waits for, or null
    std::atomic<std::uint32_t> done[4]; // rows of each part's component's blocks done
    std::unique_ptr<Tables> tables;
    std::vector<std::uint8_t> values[8]; // the values of each slot copied
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::vector<Bound> bounds;

    Queued() = default;
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;
    ~Queued() { std::free(data); }
    void publish(unsigned q, std::uint32_t rows) {
        done[q].store(rows, std::memory_order_release);
        done[q].notify_all();
    }
    // Row `row` of the scan's MCUs may start once the tasks before have
    // finished the rows of blocks it covers.
    static void at_row(void* ctx, std::uint32_t row) {
        auto& t = *static_cast<Queued*>(ctx);
        for (unsigned q = 0; q < t.parts; ++q) {
            t.publish(q, row * t.rows_per[q]);
            Queued* a = t.after[q];
            if (a == nullptr) continue;
            const std::uint32_t need = (row + 1) * t.rows_per[q];
            for (unsigned p = 0; p < a->parts; ++p) {
                if (a->fc[p] != t.fc[q]) continue;
                for (std::uint32_t v; (v = a->done[p].load(std::memory_order_acquire)) < need;)
                    a->done[p].wait(v, std::memory_order_acquire);
            }
        }
    }
    // Decodes every restart interval in turn; false where one met trouble.
    bool decode() {
        const band::Gate gate{at_row, this};
        const std::uint32_t intervals = (units + per - 1) / per;
        for (std::uint32_t i = 0, from = 0; i < intervals; ++i, from += per) {
            // Interval i ends at RST(i mod 8), where it has one.
            if (i > 0 && (i > bounds.size() || bounds[i - 1].code != 0xD0 + (i - 1) % 8))
                return false;
            const std::size_t a = i == 0 ? 0 : bounds[i - 1].at;
            const std::size_t b = i < bounds.size() ? bounds[i].at : size;
            const std::uint32_t n = std::min(per, units - from);
            const int rc = dc ? k->dc_span(*tables, dcs, data + a, b - a, from, n, &gate)
                              : k->band_span(*tables, band, data + a, b - a, from, n, &gate);
            if (rc != 0) return false;
        }
        return true;
    }
};

namespace {

// The scan's bytes from `start` up to the first marker other than RSTn (or
// the end of the file) into q; returns the file offset where they stop, or
// -1 where memory ran out.
off_t read_scan(std::FILE* f, off_t start, Queued& q) {
    std::size_t cap = 0, kept = 0;
    for (off_t at = start;;) {
        if (cap < kept + kRead) {
            const std::size_t grown = std::max(2 * cap, kept + kRead);
            auto* p = static_cast<std::uint8_t*>(std::realloc(q.data, grown));
            if (p == nullptr) return -1;
            q.data = p;
            cap = grown;
        }
        fseeko(f, at, SEEK_SET);
        const std::size_t n = std::fread(q.data + kept, 1, kRead, f);
        const off_t origin = at - static_cast<off_t>(kept);
        const Unstuffed u = unstuff(q.data, kept, kept + n, kept, origin, [&](const Bound& b) {
            q.bounds.push_back(b);
            return true;
        });
        kept = q.size = u.kept;
        at = origin + static_cast<off_t>(u.used);
        if (u.marker || n < kRead) return at;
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
          frame_crew(d).helpers > 0;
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

void Scan_queue::run(Queued& q) {
    if (!q.decode()) trouble_.store(true);
    for (unsigned p = 0; p < q.parts; ++p)
        q.publish(p, kAll);
    std::free(q.data);
    q.data = nullptr;
    q.tables.reset();
    q.bounds = {};
    std::lock_guard<std::mutex> lock(m_);
    --open_;
    changed_.notify_all();
}

// Takes the next task and runs it, the lock released meanwhile; false
// where none is waiting.
bool Scan_queue::take_one(std::unique_lock<std::mutex>& lock) {
    if (next_ == tasks_.size()) return false;
    Queued& q = *tasks_[next_++];
    lock.unlock();
    run(q);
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
    if (job_ == nullptr && tasks_.empty()) return trouble_.load();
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
    next_ = 0;
    std::fill(std::begin(last_), std::end(last_), nullptr);
    return trouble_.load();
}

std::int16_t Scan_queue::rewind() {
    Decode& d = d_;
    Release(d);
    on_ = false;
    d.queue = nullptr;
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

int Scan_queue::push() {
    Decode& d = d_;
    if (!on_ || mark_ == nullptr) return 0;
    const off_t start = here(d);
    auto t = std::make_unique<Queued>();
    t->tables = std::unique_ptr<Tables>(new (std::nothrow) Tables);
    if (start < 0 || t->tables == nullptr) {
        settle();
        return 0;
    }
    const off_t end = read_scan(d.IFile, start, *t);
    if (end < 0) {
        fseeko(d.IFile, start, SEEK_SET);
        Reset_IBuff(d);
        settle();
        return 0;
    }
    fseeko(d.IFile, end, SEEK_SET);
    Reset_IBuff(d);

    // What the scan decodes.
    Queued& q = *t;
    q.queue = this;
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
        q.done[sc].store(0);
        const std::uint8_t h = d.Ns == 1 ? 1 : g.h, v = d.Ns == 1 ? 1 : g.v;
        q.dcs.part[sc] = {g.base, g.cols, g.stride, h, v, d.Td[sc], fc};
        if (q.dc && d.Ah == 0) copy_slot(d.tables, *q.tables, q.values, d.Td[sc] & 3);
    }
    q.dcs.parts = d.Ns;
    q.dcs.cols = d.Ns == 1 ? g0.scan_cols : d.mcu_cols;
    q.dcs.Ah = d.Ah;
    q.dcs.Al = d.Al;
    const auto slot = static_cast<std::uint8_t>(d.Ta[0] + 4);
    q.band = {g0.base, g0.cols, g0.scan_cols, g0.stride, d.Ss, d.Se, d.Ah, d.Al, slot};
    if (!q.dc) copy_slot(d.tables, *q.tables, q.values, slot);

    std::unique_lock<std::mutex> lock(m_);
    // With too many tasks open, the calling thread helps or waits.
    while (open_ >= kOpen)
        if (!take_one(lock)) changed_.wait(lock);
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc)
        last_[d.s2f[sc]] = &q;
    tasks_.push_back(std::move(t));
    ++open_;
    changed_.notify_all();
    lock.unlock();
    start_workers();
    return 1;
}

} // namespace krv::coef

#include "decoder/parallel/pipeline.h"

#include "decoder/parallel/pool.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "common/error.h"
#include "common/kernels.h"
#include "common/state.h"
#include "output/reference.h"
#include "output/writers.h"
#include "platform/kernel.h"

namespace krv::pipeline {
namespace {

// The machine's cores, up to 8.
int default_threads() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores < 1 ? 1 : cores > 8 ? 8 : static_cast<int>(cores);
}

// The ring takes at most this much memory, in up to kMaxSlots slots of at
// most kSlotMcus MCUs: a whole MCU row of a narrow picture, a part of one of
// a wide picture, so that the workers share even a picture of few rows.
constexpr std::size_t kRingBytes = 1u << 20;
constexpr int kMaxSlots = 16;
constexpr unsigned kSlotMcus = 128;

// A run of MCUs of one MCU row, as coefficients, and its place.
struct Slot {
    std::int16_t* coef = nullptr;
    std::uint8_t* ac = nullptr;
    std::int16_t x0 = 0, y0 = 0; // the writers' position at its first MCU
    unsigned mcus = 0;
    bool busy = false; // filled or being filled, not yet written
};

class Ring final : public McuSink {
  public:
    explicit Ring(Decode& decode) : d(decode) {}
    // 0; 1 where no worker thread could be started (nothing is left open);
    // -1 after error_mem.
    std::int16_t open(int workers);
    // Ends the workers after the slots handed to them; frees the ring.
    void close();
    std::int16_t* place() override;
    void take() override;
    std::uint8_t* ac_flags() override { return slot().ac + slot().mcus * nblocks_; }
    // Hands the slot being filled to the workers.
    void publish();

  private:
    static void work(void* self, unsigned);
    // Writes the oldest slot handed over, on this thread, where no worker
    // has taken it (the lock held on entry and on return).
    void write_oldest(std::unique_lock<std::mutex>& lock);
    void write_slot(Slot& s);
    Slot& slot() { return slots_[filling_ % nslots_]; }

    Decode& d;
    win::HGLOBAL mem_ = 0;
    Slot slots_[kMaxSlots];
    int nslots_ = 0;
    unsigned capacity_ = 0;   // MCUs a slot holds
    unsigned nblocks_ = 0;    // blocks of an MCU
    std::uint8_t comp_[10]{}; // the frame component of each block of an MCU
    int w_ = 0, h_ = 0;
    kernels::Writer write_ = nullptr;
    const kernels::Table* k_ = nullptr;
    unsigned filling_ = 0;                // the slot being filled, counted from the first
    bool open_ = false;                   // a slot is being filled
    unsigned handed_ = 0, published_ = 0; // slots taken by a worker, slots filled
    int running_ = 0;                     // workers that have started
    bool ending_ = false;
    std::mutex m_;
    std::condition_variable filled_, freed_;
    std::optional<parallel::Job> workers_; // the workers' tasks on the pool
};

std::int16_t Ring::open(int workers) {
    k_ = &d.k;
    write_ = frame_writer(d, *k_);
    Mcu_extent(d, w_, h_);
    nblocks_ = static_cast<unsigned>(d.nblocks_mcu);
    unsigned n = 0;
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc)
        for (std::uint8_t b = 0; b < d.nb[d.s2f[sc]] && n < 10; ++b)
            comp_[n++] = d.s2f[sc];
    capacity_ = static_cast<unsigned>((d.Xmax + w_ - 1) / w_);
    if (capacity_ > kSlotMcus) capacity_ = kSlotMcus;
    // Each slot's coefficients start on a cache line of their own.
    const std::size_t bytes =
        (std::size_t{capacity_} * nblocks_ * (64 * 2 + 1) + 63) & ~std::size_t{63};
    nslots_ = static_cast<int>(kRingBytes / bytes);
    nslots_ = nslots_ < 2 ? 2 : nslots_ > kMaxSlots ? kMaxSlots : nslots_;
    mem_ = win::GlobalAlloc(win::GMEM_FIXED, static_cast<win::DWORD>(bytes * nslots_));
    auto* p = static_cast<std::uint8_t*>(win::GlobalLock(mem_));
    if (p == nullptr) {
        if (mem_ != 0) win::GlobalFree(mem_);
        mem_ = 0;
        error_mem(d);
        return -1;
    }
    for (int i = 0; i < nslots_; ++i) {
        slots_[i].coef = reinterpret_cast<std::int16_t*>(p + bytes * i);
        slots_[i].ac = p + bytes * i + std::size_t{capacity_} * nblocks_ * 128;
    }
    const int started = std::min({workers, nslots_, parallel::pool().ensure(workers)});
    if (started > 0) {
        workers_.emplace(work, this, static_cast<unsigned>(started), started);
        parallel::pool().start(*workers_);
        return 0;
    }
    win::GlobalUnlock(mem_);
    win::GlobalFree(mem_);
    mem_ = 0;
    return 1;
}

void Ring::close() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ending_ = true;
    }
    filled_.notify_all();
    // The workers take every slot handed over before they end; where none
    // has started (the pool busy with another decode), this thread writes
    // what is left.
    parallel::pool().finish(*workers_);
    {
        std::unique_lock<std::mutex> lock(m_);
        while (handed_ < published_)
            write_oldest(lock);
    }
    win::GlobalUnlock(mem_);
    win::GlobalFree(mem_);
    mem_ = 0;
}

std::int16_t* Ring::place() {
    if (!open_) {
        Slot& s = slot();
        std::unique_lock<std::mutex> lock(m_);
        // While no worker has started (the pool busy with another decode),
        // the slots handed over are written here, so that the scan goes on.
        while (s.busy) {
            if (running_ == 0 && handed_ < published_)
                write_oldest(lock);
            else
                freed_.wait(lock);
        }
        s.busy = true;
        s.mcus = 0;
        s.x0 = d.at.X0;
        s.y0 = d.at.Y0;
        open_ = true;
    }
    return slot().coef + std::size_t{slot().mcus} * nblocks_ * 64;
}

void Ring::take() {
    ++slot().mcus;
    reference::advance(d, d.at, w_, h_);
    if (d.at.X0 == 0 || slot().mcus == capacity_ || d.at.Done_disp) publish();
}

void Ring::publish() {
    if (!open_) return;
    open_ = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        published_ = ++filling_;
    }
    filled_.notify_one();
}

// Dequantises, transforms and writes the MCUs of one slot, from the
// writers' position at its first MCU.
void Ring::write_slot(Slot& s) {
    Position at{s.x0, s.y0, 0};
    for (unsigned m = 0; m < s.mcus; ++m) {
        std::int16_t* const mcu = s.coef + std::size_t{m} * nblocks_ * 64;
        const std::uint8_t* const ac = s.ac + std::size_t{m} * nblocks_;
        for (unsigned b = 0; b < nblocks_; ++b)
            if (d.must_decode[comp_[b]]) k_->reconstruct(d, mcu + 64 * b, comp_[b], ac[b] != 0);
        write_(d, at, d.lpdib, mcu);
    }
}

void Ring::write_oldest(std::unique_lock<std::mutex>& lock) {
    Slot& s = slots_[handed_++ % nslots_];
    lock.unlock();
    write_slot(s);
    lock.lock();
    s.busy = false;
}

void Ring::work(void* self, unsigned) {
    Ring& r = *static_cast<Ring*>(self);
    {
        std::lock_guard<std::mutex> lock(r.m_);
        ++r.running_;
    }
    for (;;) {
        Slot* s;
        {
            std::unique_lock<std::mutex> lock(r.m_);
            r.filled_.wait(lock, [&] { return r.handed_ < r.published_ || r.ending_; });
            if (r.handed_ == r.published_) return;
            s = &r.slots_[r.handed_++ % r.nslots_];
        }
        r.write_slot(*s);
        {
            std::lock_guard<std::mutex> lock(r.m_);
            s->busy = false;
        }
        r.freed_.notify_one();
    }
}

// The scan in this thread alone: each MCU reconstructed and written as soon
// as it is decoded.
class Direct final : public McuSink {
  public:
    explicit Direct(Decode& decode) : d(decode), write_(frame_writer(d, d.k)) {}
    std::int16_t* place() override { return d.Out; }
    void take() override {
        if (write_) write_(d, d.at, d.lpdib, d.Out);
    }
    std::uint8_t* ac_flags() override { return nullptr; }

  private:
    Decode& d;
    kernels::Writer write_;
};

} // namespace

bool from_environment(int& n) {
    const char* v = std::getenv("WKRV_THREADS");
    if (v == nullptr || *v == 0) {
        n = default_threads();
        return true;
    }
    char* end;
    const long t = std::strtol(v, &end, 10);
    if (*end != 0 || t < 1 || t > kMaxThreads) return false;
    n = static_cast<int>(t);
    return true;
}

int threads() {
    // Chosen once, on whichever thread asks first; the same count ever after.
    static const int n = [] {
        int t;
        if (!from_environment(t)) {
            std::fprintf(stderr, "WKRV_THREADS must be a count of threads from 1 to %d\n",
                         kMaxThreads);
            t = default_threads();
        }
        return t;
    }();
    return n;
}

namespace {

// Where what the windows leave is less than this many MCUs (the scan's last
// MCU, its last restart interval), the ring's set-up, hand-over and end cost
// more than its workers take off this thread.
constexpr std::uint32_t kRingLeast = 2048;

// The MCUs of the scan that the driver's reader decodes from `from` on.
std::uint32_t mcus_left(const Decode& d, const ScanResume& from) {
    const std::uint32_t first =
        from.interval * static_cast<std::uint16_t>(d.Ri) + (from.mid ? from.mcu : 0);
    return first < d.n_mcu ? d.n_mcu - first : 0;
}

} // namespace

std::int16_t Decode_scan_data(Decode& d, ScanReader rest) {
    // The windows of the scan decode what they settle first, across the
    // threads; the rest is this thread's, with the ring's workers beside it
    // at full size in colour.  At half size and in grey the work after the
    // entropy decoding is too small to gain from the ring: handing it over
    // costs more.
    ScanResume from;
    if (span::Decode_scan(d, from) != 0) return -1;
    if (d.threads < 2 || d.video_format < 0 || d.video_format > 3 || d.half_size || d.gray_only ||
        mcus_left(d, from) < kRingLeast) {
        Direct direct(d);
        return rest(d, direct, from);
    }
    Ring ring(d);
    const std::int16_t opened = ring.open(d.threads - 1);
    if (opened < 0) return -1;
    if (opened > 0) {
        Direct direct(d);
        return rest(d, direct, from);
    }
    const std::int16_t rc = rest(d, ring, from);
    if (rc == 0) ring.publish();
    ring.close();
    return rc;
}

} // namespace krv::pipeline

#include "decoder/progressive/band_intervals.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/state.h"
#include "decoder/parallel/pipeline.h"
#include "decoder/progressive/frame_threads.h"
#include "decoder/segments/buffer.h"
#include "decoder/segments/unstuff.h"
#include "platform/kernel.h"

namespace krv::coef {
namespace {

constexpr std::size_t kWindow = std::size_t{1} << 20; // bytes of the scan read at once
constexpr std::size_t kSave = std::size_t{1} << 18;   // a thread's copy of one interval
constexpr unsigned kBounds = 8192;                    // markers of a window at most

// The decode's tables as the kernels of in-memory data read them.
band::Slots slots_of(const Tables& t) {
    band::Slots s{};
    for (int n = 0; n < 8; ++n) {
        s.maxcode[n] = t.maxcode[n];
        s.mincode[n] = t.mincode[n];
        s.valptr[n] = t.valptr[n];
        s.huffval[n] = t.huffval[n];
        s.huffm[n] = t.huffm[n];
        s.look_rows[n] = t.look_rows[n];
        s.dc_rows[n] = t.dc_rows[n];
    }
    for (int n = 0; n < 4; ++n) {
        s.ac_rows[n] = t.ac_rows[n];
        s.refine_rows[n] = t.refine_rows[n];
    }
    return s;
}

class Window {
  public:
    Window(const Decode& d, const band::Scan& s, std::uint32_t ri, std::uint8_t* mem)
        : d_(d), decode_(d.k.band_span), slots_(slots_of(d.tables)), s_(s), ri_(ri), data_(mem),
          bounds_(reinterpret_cast<Bound*>(mem + kWindow)),
          save_(reinterpret_cast<std::int16_t*>(mem + kWindow + kBounds * sizeof(Bound))) {}
    // The window at file offset `file`, its first interval `first`; after
    // the scan's first window it starts on that interval's marker.
    void read(off_t file, std::uint32_t first);
    // The intervals it holds whole, up to the scan's last but one.
    unsigned whole(std::uint32_t intervals) const;
    // Decodes them across the crew; returns how many in a row from the
    // first decoded without trouble.
    unsigned decode(const Crew& crew, int threads, unsigned items);
    // The marker before interval first + q (q > 0).
    off_t marker(unsigned q) const { return bounds_[lead_ + q - 1].file; }

  private:
    void task(unsigned t);
    void copy(std::uint32_t from, std::int16_t* save, bool back) const;
    std::size_t start(unsigned q) const {
        return q == 0 && lead_ == 0 ? 0 : bounds_[lead_ + q - 1].at;
    }

    const Decode& d_;
    kernels::BandSpanDecoder decode_;
    band::Slots slots_;
    const band::Scan& s_;
    std::uint32_t ri_;
    std::uint8_t* data_;
    Bound* bounds_;
    std::int16_t* save_;
    std::size_t size_ = 0;
    unsigned nbounds_ = 0, lead_ = 0, items_ = 0, tasks_ = 0;
    std::uint32_t first_ = 0;
    std::atomic<unsigned> failed_{0};
};

// The bytes from `file` with the stuffed zeros taken out and each RSTn kept
// as a bound; the data stop before any other marker and before an 0xFF whose
// next byte lies past the window.
void Window::read(off_t file, std::uint32_t first) {
    first_ = first;
    lead_ = first > 0 ? 1 : 0;
    size_ = 0;
    nbounds_ = 0;
    if (fseeko(d_.IFile, file, SEEK_SET) != 0) return;
    const std::size_t n = std::fread(data_, 1, kWindow, d_.IFile);
    const Unstuffed u = unstuff(data_, 0, n, 0, file, [&](const Bound& b) {
        if (nbounds_ == kBounds) return false;
        bounds_[nbounds_++] = b;
        return true;
    });
    size_ = u.kept;
    // A window after the first starts on its first interval's marker.
    if (lead_ != 0 && (nbounds_ == 0 || bounds_[0].at != 0)) nbounds_ = 0;
}

unsigned Window::whole(std::uint32_t intervals) const {
    unsigned q = 0;
    // Interval i ends at the marker RST(i mod 8), and the scan's last
    // interval is the driver's.
    for (std::uint32_t i = first_; lead_ + q < nbounds_ && i + 1 < intervals; ++q, ++i)
        if (bounds_[lead_ + q].code != 0xD0 + i % 8) break;
    return q;
}

// The blocks of interval first + q to or from a thread's copy.
void Window::copy(std::uint32_t from, std::int16_t* save, bool back) const {
    std::uint32_t col = from % s_.scan_cols, row = from / s_.scan_cols;
    const std::size_t bytes = s_.stride * sizeof(std::int16_t);
    for (std::uint32_t i = 0; i < ri_; ++i, save += s_.stride) {
        std::int16_t* b = s_.base + s_.stride * (std::size_t{row} * s_.cols + col);
        if (back)
            std::memcpy(b, save, bytes);
        else
            std::memcpy(save, b, bytes);
        if (++col == s_.scan_cols) {
            col = 0;
            ++row;
        }
    }
}

// Task t takes intervals t, t + tasks, ... with a copy of its own.
void Window::task(unsigned t) {
    std::int16_t* const save = save_ + t * (kSave / sizeof(std::int16_t));
    for (unsigned q = t; q < items_; q += tasks_) {
        const std::uint32_t from = (first_ + q) * ri_;
        copy(from, save, false);
        const std::size_t a = start(q), b = bounds_[lead_ + q].at;
        // Whole bytes left before the marker are passed over (2).
        if (decode_(slots_, s_, data_ + a, b - a, from, ri_, nullptr) != 1) continue;
        copy(from, save, true);
        unsigned f = failed_.load();
        while (q < f && !failed_.compare_exchange_weak(f, q)) {
        }
    }
}

unsigned Window::decode(const Crew& crew, int threads, unsigned items) {
    items_ = items;
    tasks_ = std::min<unsigned>(items, static_cast<unsigned>(threads));
    failed_.store(items);
    crew.run(
        tasks_, [](void* w, unsigned t) { static_cast<Window*>(w)->task(t); }, this);
    return failed_.load();
}

} // namespace

std::int32_t Decode_band_intervals(Decode& d, const Crew& crew, const band::Scan& s,
                                   std::uint32_t intervals, std::uint32_t ri) {
    const kernels::Table& k = d.k;
    const int threads = std::min(d.threads, pipeline::kMaxThreads);
    if (k.band_span == nullptr || intervals < 3 || threads < 2 ||
        std::size_t{ri} * s.stride * sizeof(std::int16_t) > kSave)
        return 0;
    const off_t here = ftello(d.IFile);
    if (here < 0) return 0;
    const off_t data = here - (d.IEnd - d.IBuff) + (d.IP - d.IBuff);
    const std::size_t bytes = kWindow + kBounds * sizeof(Bound) + threads * kSave;
    const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_FIXED, static_cast<win::DWORD>(bytes));
    auto* mem = static_cast<std::uint8_t*>(win::GlobalLock(h));
    if (mem == nullptr) {
        if (h != 0) win::GlobalFree(h);
        error_mem(d);
        return -1;
    }
    std::uint32_t next = 0;
    off_t at = data;
    {
        Window w(d, s, ri, mem);
        for (;;) {
            w.read(at, next);
            const unsigned items = w.whole(intervals);
            if (items == 0) break;
            const unsigned done = w.decode(crew, threads, items);
            if (done > 0) at = w.marker(done);
            next += done;
            if (done < items) break;
        }
    }
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    // The driver's reader takes up interval `next` at its marker.
    fseeko(d.IFile, next == 0 ? data : at, SEEK_SET);
    Reset_IBuff(d);
    return static_cast<std::int32_t>(next);
}

} // namespace krv::coef

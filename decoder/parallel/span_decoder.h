// The decoder of a scan across threads (decoder/parallel/span.h), shared by
// its windows without restart intervals (spans.cpp) and those with them
// (span_intervals.cpp).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "common/state.h"
#include "decoder/parallel/pipeline.h"
#include "decoder/parallel/pool.h"
#include "decoder/parallel/span.h"
#include "decoder/parallel/windows.h"

namespace krv::span::detail {

// The threads of a decode: the caller and up to `helpers` workers of the
// process's pool take the tasks of each run in turn, and a run ends when all
// its tasks have.
class Crew {
  public:
    using Task = parallel::Job::Task;
    explicit Crew(int threads) : threads_(threads) {}
    void run(unsigned tasks, Task f, void* ctx, void (*lead)(void*) = nullptr) const {
        // The workers are asked for at the first run: a scan whose windows
        // are too small for parts starts none.
        if (helpers_ < 0)
            helpers_ =
                threads_ > 1 ? std::min(parallel::pool().ensure(threads_ - 1), threads_ - 1) : 0;
        parallel::Job job(f, ctx, tasks, helpers_);
        parallel::pool().run(job, lead, ctx);
    }

  private:
    int threads_;
    mutable int helpers_ = -1;
};

// A window without restart intervals, from its parse to its decode: its
// parts, their parses' counts, and once settled its true marks and the
// pieces of work they are cut into.
struct Slot {
    Window* win = nullptr;
    Mark* truth = nullptr;         // the true marks, in order
    std::uint32_t* cuts = nullptr; // the true marks where pieces begin
    // Each true mark's part, and its MCU counted from that part's start; what
    // each part's parse kept of its MCUs.
    std::uint8_t* part_of = nullptr;
    std::uint32_t* mcu_in_part = nullptr;
    Store* kept = nullptr;
    State start;
    State end;             // where the last true mark stands, once settled
    std::size_t begin = 0; // the byte of win where start lies
    unsigned parts = 0;
    std::size_t part[pipeline::kMaxThreads + 1] = {};
    std::uint32_t count[pipeline::kMaxThreads] = {};
    std::uint32_t true_marks = 0, items = 0;
    std::atomic<unsigned> parsed{0};
};

class Decoder {
  public:
    // p: mem.bytes(); kept: mem.kept_bytes() for each window between its
    // parse and its decode (null where that is 0: its parts keep nothing).
    Decoder(Decode& decode, const Crew& crew, const Memory& mem, std::uint8_t* p,
            std::uint8_t* const* kept);
    // Decodes the windows from s on, without restart intervals and with them,
    // as far as they settle; s then holds where the driver's reader starts.
    void speculate(State& s) {
        windows(s);
        tell();
    }
    void intervals(State& s);
    // The writers' position at MCU mcu of the scan.
    Position position(std::uint32_t mcu) const;
    // Tells the caller's hook of the rows that the MCUs before mcu finish.
    void rows_final(std::uint32_t mcu) const;

  private:
    Input input(const Window& w, std::size_t size) const { return {w.buf, size, write_}; }
    // A window of the three that neither a nor b is.
    Window* spare(const Window* a, const Window* b);
    // The window at s and the byte where s lies in it: the one read ahead
    // where it holds s (without restart intervals, anywhere in it; with them,
    // at its start), otherwise read now into one that is not `busy`.
    Window* take(const State& s, const Window* busy, std::size_t& begin);
    // The lead of a job that parses a window: the rows to tell told, then
    // the bytes from a little before the window's end read into the window
    // neither parsed nor decoded.
    void lead();
    // The bytes of a window read at s.
    std::size_t bytes_at(const State& s) const;
    bool prepare(Slot& p, const State& s, const Window* busy);
    void windows(State& s);
    // The rows of the MCUs before told_mcu_ told final, where they are still
    // to be.
    void tell();
    bool direct(Window& w, std::size_t begin, State& s);
    bool interval_window(State& s);
    void within_last(const Window& w, State& s) const;
    void job_task(unsigned i);
    void parse_part(Slot& p, unsigned j);
    void settled(Slot& p);
    std::uint32_t settle(Slot& p);
    std::uint32_t cut(Slot& p);
    void decode_item(const Slot& a, unsigned i);
    void interval_task(unsigned q);
    void decode_interval(unsigned q);
    void failed(unsigned i);

    Decode& d;
    const kernels::Table& k_;
    const Crew& crew_;
    int threads_;
    Window windows_[3];
    Window* ahead_ = nullptr; // the window read ahead, if any
    // The window the lead of a job reads (null where it reads none), and
    // whether it has.
    Window* early_ = nullptr;
    std::atomic<bool> early_read_{true};
    Mark* const marks_; // kMarks for each part of the window parsed
    Slot slots_[2];
    Slot* decoding_ = &slots_[0]; // the window whose pieces a job decodes
    Slot* parsing_ = &slots_[1];  // the window whose parts it parses
    kernels::Writer write_;
    std::atomic<unsigned> failed_{0};
    // The rows a window's decode finished are told as the next job begins,
    // while its parse goes on; its pieces wait until they have been.
    std::uint32_t told_mcu_ = 0;
    bool to_tell_ = false;
    std::atomic<bool> told_{true};
    // With restart intervals: the window decoded, its first interval and
    // boundary, and where its job reads the next (-1: nowhere).
    Window* cur_ = &windows_[0];
    State start_;
    std::uint32_t first_bound_ = 0;
    // The MCUs of the scan's last interval that its job decodes (0: none),
    // and the mark they end on, where they have.
    std::uint32_t tail_ = 0;
    Mark tail_end_{};
    std::atomic<bool> tail_done_{false};
    off_t next_file_ = -1;
    off_t first_file_ = -1; // where the scan's data starts
    int w_ = 0, h_ = 0, per_row_ = 1, top_ = 0;
    std::uint32_t cap_ = 0; // the first MCU left to the driver's reader
};

} // namespace krv::span::detail

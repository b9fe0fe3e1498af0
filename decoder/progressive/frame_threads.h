// The work of a coefficient frame (decoder/coefficients.h) across threads:
// the first touch of its buffer and the making of its picture.  Each MCU row
// of the writers has rows of the DIB of its own and the ordered dither
// depends only on the pixel's position, so that the picture is byte for
// byte the one that one thread makes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/kernels.h"
#include "common/state.h"
#include "decoder/parallel/pool.h"

namespace krv {

namespace coef {

// The helpers of the process's pool (decoder/parallel/pool.h) that a decode
// may use beside the calling thread, and a run of tasks on them; no helper
// while the decode uses one thread.
struct Crew {
    int helpers;
    void run(unsigned tasks, parallel::Job::Task f, void* ctx) const;
};
Crew frame_crew(const Decode& d);

// Touches every page of the zero-filled block at p across the crew, so that
// the system's clearing of fresh pages is shared out rather than paid by
// the first scan alone.
void first_touch(const Crew& crew, void* p, std::size_t bytes);

// What the writers need to make the picture: MCU m of the frame goes where
// the writers' position reaches after m MCUs from (0, top).
struct Picture {
    const Decode* d;
    kernels::Writer write;
    std::uint64_t total;   // MCUs at most
    std::uint32_t per_row; // MCUs in one row of the writers
    int w, h, top;         // the MCU in output pixels; the stored row of the first
    // MCU m of the frame into out (its blocks, as the writers take them).
    void (*fill)(const Decode& d, const kernels::Table& k, std::int16_t* out, std::uint64_t m);
    // Told, from one thread at a time, as MCUs 0 .. mcus - 1 are made.
    void (*made)(void* ctx, std::uint64_t mcus);
    void* made_ctx;
};

// The MCUs until the writers have placed the last MCU row or total are
// made, as one thread makes them in turn; each row of the writers is a task
// of the crew.  Returns the position where the writers would have left it.
Position Write_rows(const Crew& crew, const Picture& p);

} // namespace coef
} // namespace krv

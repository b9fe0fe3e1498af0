// A decode across cores.  The calling thread decodes the entropy-coded data
// of a scan into a bounded ring of MCU rows of coefficients; worker threads
// dequantise, transform and write the rows into the DIB.  Each block's
// arithmetic is its own, the ordered dither depends only on the pixel's
// position and every MCU row has rows of the DIB of its own, so the picture
// is byte for byte the one a decode in one thread makes; the calling thread
// keeps the writers' position exactly as the writers would, so the scan
// ends at the same MCU, with the same message on a failure.
#pragma once
#include <cstdint>

#include "common/state.h"
#include "decoder/parallel/span.h"

namespace krv {

// Where the driver's reader puts each MCU of a scan: place() the buffer its blocks
// are decoded into, take() once it is decoded without error.  The writers'
// position (X0, Y0, Done_disp) moves on in take().
class McuSink {
  public:
    virtual std::int16_t* place() = 0;
    virtual void take() = 0;
    // Where the blocks are decoded to coefficients, the place for their AC
    // flags; null where they are decoded to samples (the writers' form).
    virtual std::uint8_t* ac_flags() = 0;

  protected:
    ~McuSink() = default;
};

namespace pipeline {

constexpr int kMaxThreads = 64;
// The threads a decode may use unless its options say (Options::threads);
// 1 decodes in the calling thread alone.  Chosen at the first call, from
// WKRV_THREADS or the machine (a value that cannot be followed is said on
// standard error); the same count ever after.
int threads();
// WKRV_THREADS, or the machine's cores up to 8 where it is unset; false for
// a value that is no count of 1 ... kMaxThreads.
bool from_environment(int& n);

// The driver's reader: the restart intervals of the scan whose header has
// been read, each MCU decoded into the buffer the sink gives and handed to
// it, from where `from` says.
using ScanReader = std::int16_t (*)(Decode& d, McuSink& sink, const ScanResume& from);

// The scan whose header has just been read: as much as the windows of the
// scan settle across the threads (decoder/parallel/span.h); the rest through
// the driver's reader `rest` in this thread, into the ring where more than
// one thread may be used and the picture is in colour at full size,
// otherwise straight to the writers.
std::int16_t Decode_scan_data(Decode& d, ScanReader rest);

} // namespace pipeline
} // namespace krv

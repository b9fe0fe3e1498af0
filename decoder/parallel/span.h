// A scan decoded across threads (common/span.h): windows of its bytes read
// into memory and unstuffed, each cut into as many parts as there are
// threads; where the scan has restart intervals each interval is a part of
// its own, otherwise each part's parse starts at a guess and the parts are
// put in step through their marks.  Then the threads decode and write the
// MCUs between the marks found true.  What the windows do not settle (the
// scan's last MCU, damaged data, a marker in the scan, a parse that did not
// fall in step) is left to the driver's reader, from a state it would have
// reached itself, so that the picture and any message are the ones a decode
// in one thread gives.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/span.h"
#include "common/state.h"
#include "decoder/entropy/span_kernels.h"

namespace krv {

// Where the driver's reader takes a scan up: at restart interval `interval`
// (its marker next, for an interval after the first), or, mid set, at MCU
// `mcu` of that interval with the predictions pred, the reader already at
// its first bit.
struct ScanResume {
    std::uint32_t interval = 0;
    std::uint32_t mcu = 0; // where mid: the MCU within the interval
    bool mid = false;
    std::int16_t pred[4] = {0, 0, 0, 0};
};

namespace span {

// Decodes as much of the scan whose header has just been read as the windows
// settle, with the decode's threads in all, through its kernel set (where it
// has span kernels); then leaves the reader, the writers' position and `from` where
// the driver's reader goes on.  Nothing is decoded (from stays at the scan's
// start) where the input cannot be read again at an offset: the driver's
// reader then does it all.  0, or -1 after error_mem.
std::int16_t Decode_scan(Decode& d, ScanResume& from);

} // namespace span
} // namespace krv

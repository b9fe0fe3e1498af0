// The windows of a scan decoded across threads (decoder/parallel/span.h):
// runs of its bytes read into memory, the stuffed zeros taken out, and where
// a place in them stands in the file.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/span.h"
#include "common/state.h"

namespace krv::span {

// The bytes a window reads: as the options say, at least 128.
std::size_t window_bytes(const Options& o);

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
constexpr std::uint32_t kBoundaries = 8192; // a window's at most

// A window's bytes, unstuffed, and the restart markers taken out of them.
struct Window {
    std::uint8_t* buf = nullptr; // window_bytes
    Boundary* bounds = nullptr;  // kBoundaries, where the scan has restart intervals
    std::size_t size = 0;
    off_t file = -1; // the file offset of its first byte; -1: nothing read
    std::uint32_t nbounds = 0;

    // `bytes` (window_bytes at most) from s.file, the stuffed zeros taken out; with restart
    // intervals each RSTn marker taken out too and kept as a boundary.  The
    // data stops before any other marker and before an 0xFF whose next byte
    // lies past the window.
    void read(const Decode& d, const State& s, std::size_t bytes);
    // Without restart intervals: the file offset of byte `at`, and s where
    // the mark m stands.
    off_t file_of(std::size_t at) const;
    void move_to(const Mark& m, State& s) const;
};

} // namespace krv::span

// The windows of a scan decoded across threads (decoder/parallel/span.h):
// runs of its bytes read into memory, the stuffed zeros taken out, where a
// place in them stands in the file, and where the marks of two parts' parses
// meet.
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
    bool whole = false; // all the bytes asked for were read, and no marker met

    // `bytes` (window_bytes at most) from s.file, the stuffed zeros taken
    // out; with restart intervals each RSTn marker taken out too and kept as
    // a boundary.  The data stops before any other marker and before an 0xFF
    // whose next byte lies past the window.
    void read(const Decode& d, const State& s, std::size_t bytes);
    // Without restart intervals: the file offset of byte `at`, and s where
    // the mark m stands.
    off_t file_of(std::size_t at) const;
    void move_to(const Mark& m, State& s) const;
    // Without restart intervals: the byte that stands at file offset f, or
    // size where no byte of the window does.
    std::size_t at_of(off_t f) const;
};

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
inline Meeting meet(const Mark* ours, std::uint32_t from, std::uint32_t count, const Mark* theirs,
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

} // namespace krv::span

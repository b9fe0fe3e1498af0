// The windows of a scan decoded across threads (decoder/parallel/span.h):
// runs of its bytes read into memory, the stuffed zeros taken out, where a
// place in them stands in the file, where the marks of two parts' parses
// meet, and the memory of the windows, the marks and what the parts keep.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/span.h"
#include "common/state.h"
#include "decoder/entropy/span_kernels.h"
#include "platform/kernel.h"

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

constexpr std::uint32_t kMarks = 2048; // a part's marks at most
// The pieces of work of a window without restart intervals, for each thread
// at most.
constexpr unsigned kPieces = 8;
// The MCUs whose blocks a part's parse keeps, at most.
constexpr std::uint32_t kKeptMcus = 4096;

// Without restart intervals the window after the one being parsed is read
// while it is, from this many bytes before that window's end: it starts
// where the parse settles it to, which is then as a rule among the bytes
// read (otherwise the window is read once more from there).
inline std::size_t ahead_margin(const Options& o) {
    return window_bytes(o) / 32;
}

// What the parses of a window keep of its MCUs, in values: about what the
// coefficients of a full-size window's blocks take, but no more than a
// twentieth of the picture's pixels, so that a decode stays within the
// picture and a few MiB.  At the reduced sizes, whose pictures leave less
// room beside them, a thirty-second (their blocks' corners are kept, about
// half of a full-size block's values) and at most kReducedKept: beside
// their smaller pictures the windows' own memory weighs more; but room for
// a few MCUs a part at the least.
// None with restart intervals, whose windows are not parsed.
constexpr std::size_t kReducedKept = std::size_t{96} << 10;
inline std::size_t kept_values(const Decode& d, int threads) {
    if (d.Ri != 0 || threads < 2) return 0;
    const std::size_t picture =
        std::size_t{static_cast<std::uint16_t>(d.Xmax)} * static_cast<std::uint16_t>(d.Ymax);
    const std::size_t want =
        std::max(window_bytes(d.options) * 5 / 4, static_cast<unsigned>(threads) * 4 * kMaxKeptMcu);
    const std::size_t room = d.half_size > 0 ? std::min(picture / 32, kReducedKept) : picture / 20;
    return std::min(want, std::max<std::size_t>(room, 1 << 15));
}

// The memory of a scan's windows, the marks and the cuts: three windows
// without restart intervals (one decoded, one parsed, one read ahead), two
// with them and their boundaries; without them, for each of the two windows
// between their parse and their decode, what their parts keep, in a block
// of its own (kept_bytes), whose pages the parts' threads touch first, each
// its own share.
struct Memory {
    static constexpr std::size_t kCarves = 17; // regions, each aligned to 16 bytes
    std::size_t window, marks, cuts, kept, kept_mcus;
    unsigned windows, parts;
    Memory(const Decode& d, int threads)
        : window(window_bytes(d.options) + ahead_margin(d.options)),
          marks(std::size_t{kMarks} * static_cast<unsigned>(threads)),
          cuts((kPieces + 1) * static_cast<unsigned>(threads) + 1), kept(kept_values(d, threads)),
          kept_mcus(kept > 0 ? kKeptMcus : 0), windows(d.Ri != 0 ? 2 : 3),
          parts(static_cast<unsigned>(threads)) {}
    std::size_t bounds() const { return windows == 2 ? kBoundaries : 0; }
    std::size_t bytes() const {
        const std::size_t slot = marks * (sizeof(Mark) + sizeof(std::uint32_t) + 1) +
                                 cuts * sizeof(std::uint32_t) + parts * sizeof(Store);
        return windows * window + marks * sizeof(Mark) + 2 * slot +
               windows * bounds() * sizeof(Boundary) + kCarves * 16;
    }
    std::size_t kept_bytes() const {
        return kept == 0 ? 0
                         : kept * sizeof(std::int16_t) + parts * kept_mcus * sizeof(std::uint32_t) +
                               2 * 16;
    }
};

// A block of the layer's memory, locked for its life; get() is null where
// none was asked for or had.
class Block {
  public:
    explicit Block(std::size_t bytes)
        : h_(bytes > 0 ? win::GlobalAlloc(win::GMEM_FIXED, static_cast<win::DWORD>(bytes)) : 0),
          p_(h_ != 0 ? static_cast<std::uint8_t*>(win::GlobalLock(h_)) : nullptr) {}
    ~Block() {
        if (p_ != nullptr) win::GlobalUnlock(h_);
        if (h_ != 0) win::GlobalFree(h_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::uint8_t* get() const { return p_; }

  private:
    win::HGLOBAL h_;
    std::uint8_t* p_;
};

} // namespace krv::span

// The entropy-coded bytes of a scan as the decoders of in-memory data take
// them (T.81 B.1.1.5, F.1.2.3): read from the file, the stuffed zero after
// each 0xFF data byte taken out, each restart marker kept as a bound
// between intervals, up to the first other marker.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krv {

// A restart marker in the bytes: where the data after it starts, the file
// offset of the marker and its code.
struct Bound {
    std::size_t at;
    off_t file;
    std::uint8_t code;
};

// How far one piece of read bytes was taken: the data kept end at `kept`;
// the bytes read up to `used` are done with; `marker` says that a marker
// other than RSTn (or an 0xFF that is no marker's) stands at `used`.
struct Unstuffed {
    std::size_t kept, used;
    bool marker;
};

// Takes the stuffed zeros out of buf[from, n), read from the file at offset
// file + from, in place: the data go on at buf[to] (to <= from).  Each RSTn
// goes to bound(Bound), which returns false where it takes no more (the
// data then stop there as at any other marker).  An 0xFF that is the last
// byte read is left unused, for the next read to take with the byte after
// it.
template <class Add>
Unstuffed unstuff(std::uint8_t* buf, std::size_t from, std::size_t n, std::size_t to, off_t file,
                  Add bound) {
    std::size_t r = from, w = to;
    while (r < n) {
        const void* ff = std::memchr(buf + r, 0xFF, n - r);
        const std::size_t e =
            ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - buf) : n;
        if (w != r) std::memmove(buf + w, buf + r, e - r);
        w += e - r;
        r = e;
        if (r + 1 >= n) break;
        const std::uint8_t c = buf[r + 1];
        if (c == 0x00) {
            buf[w++] = 0xFF;
        } else if (c < 0xD0 || c > 0xD7 || !bound(Bound{w, file + static_cast<off_t>(r), c})) {
            return {w, r, true};
        }
        r += 2;
    }
    return {w, r, false};
}

} // namespace krv

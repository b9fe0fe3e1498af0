// The windows of a scan (decoder/parallel/windows.h).
#include "decoder/parallel/windows.h"

#include <cstdio>
#include <cstring>

#include "decoder/segments/unstuff.h"

namespace krv::span {

std::size_t window_bytes(const Options& o) {
    return o.window_bytes < 128 ? 128 : o.window_bytes;
}

std::size_t window_bytes(const Decode& d) {
    const std::size_t bytes = window_bytes(d.options);
    return d.half_size > 0 && d.Ri == 0 ? std::max<std::size_t>(bytes / 8 * 5, 128) : bytes;
}

void Window::read(const Decode& d, const State& s, std::size_t bytes) {
    file = s.file;
    size = 0;
    nbounds = 0;
    whole = false;
    if (fseeko(d.IFile, s.file, SEEK_SET) != 0) {
        file = -1;
        return;
    }
    const std::size_t n = std::fread(buf, 1, bytes, d.IFile);
    // Restart markers are bounds only in a scan with restart intervals.
    const Unstuffed u = unstuff(buf, 0, n, 0, s.file, [&](const ::krv::Bound& b) {
        if (d.Ri == 0 || nbounds >= kBoundaries) return false;
        bounds[nbounds++] = {b.at, b.file, b.code};
        return true;
    });
    size = u.kept;
    whole = n == bytes && !u.marker;
}

// Without restart intervals only stuffed zeros were taken out: each 0xFF
// before `at` stands for two bytes of the file.
off_t Window::file_of(std::size_t at) const {
    std::size_t ffs = 0;
    for (const std::uint8_t* p = buf; p < buf + at; ++ffs, ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, at - (p - buf)));
        if (p == nullptr) break;
    }
    return file + static_cast<off_t>(at + ffs);
}

std::size_t Window::at_of(off_t f) const {
    if (file < 0 || f < file) return size;
    std::size_t at = 0;
    off_t here = file; // the file offset of byte at
    while (at < size) {
        const void* const ff = std::memchr(buf + at, 0xFF, size - at);
        const std::size_t plain = (ff != nullptr ? static_cast<const std::uint8_t*>(ff) - buf
                                                 : static_cast<std::ptrdiff_t>(size)) -
                                  at;
        if (f < here + static_cast<off_t>(plain)) return at + static_cast<std::size_t>(f - here);
        at += plain;
        here += static_cast<off_t>(plain);
        if (at == size) break;
        // A stuffed 0xFF: two bytes of the file, of which only the first
        // stands for it.
        if (f == here) return at;
        if (f == here + 1) return size;
        ++at;
        here += 2;
    }
    return size;
}

void Window::move_to(const Mark& m, State& s) const {
    const std::size_t at = m.bit / 8;
    s.file = file_of(at);
    s.bit = static_cast<unsigned>(m.bit % 8);
    s.ff = at < size && buf[at] == 0xFF;
    s.mcu = m.mcu;
    std::memcpy(s.pred, m.dc, sizeof s.pred);
}

} // namespace krv::span

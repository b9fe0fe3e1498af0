// The marker search, the byte readers, the buffers that segments fill, and
// the marker segments that leave nothing for a later image: DRI, COM, APPn
// and DNL (T.81 B.2.4.4 to B.2.4.6, B.2.5), and the restart markers between
// intervals.
#include "decoder/segments/segments.h"

#include <cstring>

#include "common/error.h"
#include "decoder/segments/buffer.h"
#include "decoder/segments/exif.h"
#include "platform/kernel.h"

namespace krv {
namespace {

// Takes one byte for the byte readers and the marker search.  At the end of
// the file the byte reads as 0 and IP stays where it is.
inline bool take(Decode& d, std::uint8_t& c) {
    if (d.IP == d.IEnd && IBuffEmpty(d) != 0) {
        c = 0;
        return false;
    }
    c = *d.IP++;
    return true;
}

} // namespace

void* realloc(BufHandle* hloc, std::uint16_t size) {
    if (*hloc != 0) {
        win::LocalUnlock(*hloc);
        const win::HLOCAL h =
            win::LocalReAlloc(*hloc, size, win::LMEM_MOVEABLE | win::LMEM_ZEROINIT);
        // A block that cannot be resized is given up, so that a handle of 0
        // never leaves a block behind.
        if (h == 0) win::LocalFree(*hloc);
        *hloc = h;
    } else {
        *hloc = win::LocalAlloc(win::LMEM_MOVEABLE | win::LMEM_ZEROINIT, size);
    }
    if (*hloc == 0) return nullptr;
    return win::LocalLock(*hloc);
}

std::uint8_t getFF(Decode& d) {
    for (;;) {
        std::uint8_t c;
        do {
            if (!take(d, c)) return 0;
        } while (c != 0xFF);
        do {
            if (!take(d, c)) return 0;
        } while (c == 0xFF);
        if (c != 0) return c;
    }
}

std::uint8_t nextbyte(Decode& d) {
    std::uint8_t c;
    take(d, c);
    return c;
}

void get2nibbles(Decode& d, std::uint8_t* a, std::uint8_t* b) {
    const std::uint8_t c = nextbyte(d);
    *a = c >> 4;
    *b = c & 0x0F;
}

std::int16_t next2bytes(Decode& d) {
    const std::uint8_t h = nextbyte(d);
    const std::uint8_t l = nextbyte(d);
    return static_cast<std::int16_t>(h * 256 + l);
}

std::int16_t Define_restart(Decode& d) {
    d.Lr = next2bytes(d);
    d.Ri = next2bytes(d);
    return d.screwy;
}

std::int16_t Read_comments(Decode& d) {
    d.Lc = static_cast<std::uint16_t>(next2bytes(d));
    if (d.screwy) return -1;
    // A length of 0 asks for 65535 bytes, more than local memory ever grants.
    if (d.Lc == 0) {
        error_mem(d);
        return -1;
    }
    d.Cmi = static_cast<char*>(realloc(&d.hCmi, static_cast<std::uint16_t>(d.Lc - 1)));
    if (d.Cmi == nullptr) {
        error_mem(d);
        return -1;
    }
    const std::uint16_t n = static_cast<std::uint16_t>(d.Lc - 2);
    for (std::uint16_t i = 0; i < n; ++i)
        d.Cmi[i] = static_cast<char>(nextbyte(d));
    d.Cmi[n] = 0;
    return d.screwy;
}

namespace {

// What the first bytes of an APP0 or APP14 segment say of the colour space
// (the JFIF and Adobe conventions): "JFIF\0", or "Adobe", its version and
// two flag words, then the transform (0: none, the components are R, G, B).
void Colour_space_marks(Decode& d, std::uint8_t n, const std::uint8_t* data, std::uint16_t len) {
    if (n == 0 && len >= 5 && std::memcmp(data, "JFIF", 5) == 0) d.jfif_seen = true;
    if (n == 14 && len >= 12 && std::memcmp(data, "Adobe", 5) == 0) d.adobe_transform = data[11];
}

// The first bytes of an APP1 segment of n bytes, where Exif data keeps its
// first directory (the orientation of the first segment that gives one is
// the image's); returns how many were read.  A directory further on than
// these bytes is passed over with the rest of the segment.
std::uint16_t Exif_head(Decode& d, std::uint16_t n) {
    std::uint8_t head[4096];
    const std::uint16_t len = n < sizeof head ? n : sizeof head;
    for (std::uint16_t i = 0; i < len && d.screwy == 0; ++i)
        head[i] = nextbyte(d);
    if (d.screwy == 0 && d.exif_orientation == 0)
        d.exif_orientation = static_cast<std::int8_t>(exif::orientation(head, len));
    return len;
}

} // namespace

std::int16_t Application_data(Decode& d, std::uint8_t which) {
    d.Lp = static_cast<std::uint16_t>(next2bytes(d));
    // The count is unsigned: a length field of 0 or 1 skips 65534 or 65535
    // bytes, ending with the end-of-file error in a shorter file.
    std::uint16_t n = static_cast<std::uint16_t>(d.Lp - 2);
    if (which == 1) {
        n = static_cast<std::uint16_t>(n - Exif_head(d, n));
        if (d.screwy) return -1;
    } else if (which == 0 || which == 14) {
        std::uint8_t head[12];
        const std::uint16_t len = n < sizeof head ? n : sizeof head;
        for (std::uint16_t i = 0; i < len; ++i)
            head[i] = nextbyte(d);
        if (d.screwy) return -1;
        Colour_space_marks(d, which, head, len);
        n = static_cast<std::uint16_t>(n - len);
    }
    while (n > 0 && d.screwy == 0) {
        if (d.IP == d.IEnd && IBuffEmpty(d) != 0) break;
        const std::uint16_t here = static_cast<std::uint16_t>(d.IEnd - d.IP);
        const std::uint16_t step = here < n ? here : n;
        d.IP += step;
        n = static_cast<std::uint16_t>(n - step);
    }
    return d.screwy;
}

void Get_DNL(Decode&) {}

std::int16_t Interpret_number_of_lines(Decode& d) {
    const auto Ld = static_cast<std::uint16_t>(next2bytes(d));
    const auto NL = static_cast<std::uint16_t>(next2bytes(d));
    if (d.screwy) return -1;
    // The frame's height comes from its header alone: a DNL segment that
    // only repeats it is passed over (T.81 B.2.5), any other is out of place.
    if (Ld != 4 || NL != d.frame_Y) {
        error_marker(d, 0xDC);
        return -1;
    }
    return 0;
}

std::int16_t Restart_marker(Decode& d, std::uint32_t i) {
    const std::uint8_t m = getFF(d);
    if (m == 0) return -1;
    const std::uint8_t expected = static_cast<std::uint8_t>(0xD0 + ((i - 1) % 8));
    if (m != expected) {
        error_rst(d, m, expected);
        return -1;
    }
    return 0;
}

} // namespace krv

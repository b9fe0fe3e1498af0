#include "decoder/segments/exif.h"

#include <cstring>

namespace krv::exif {
namespace {

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kShort = 3;

// The TIFF structure after the Exif header: every read checked against its
// size.
struct Tiff {
    const std::uint8_t* p;
    std::size_t n;
    bool little;

    bool has(std::size_t at, std::size_t bytes) const { return at <= n && bytes <= n - at; }
    std::uint32_t u16(std::size_t at) const {
        return little ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1];
    }
    std::uint32_t u32(std::size_t at) const {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
};

} // namespace

int orientation(const std::uint8_t* d, std::size_t n) {
    if (n < 6 || std::memcmp(d, "Exif\0\0", 6) != 0) return 0;
    Tiff t{d + 6, n - 6, false};
    if (!t.has(0, 8)) return 0;
    if (std::memcmp(t.p, "II*\0", 4) == 0)
        t.little = true;
    else if (std::memcmp(t.p, "MM\0*", 4) != 0)
        return 0;
    // IFD0: a count of entries of 12 bytes (tag, type, count, value).
    const std::uint32_t ifd = t.u32(4);
    if (!t.has(ifd, 2)) return 0;
    const std::uint32_t entries = t.u16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t e = ifd + 2 + 12 * static_cast<std::size_t>(i);
        if (!t.has(e, 12)) return 0;
        if (t.u16(e) != kOrientation) continue;
        // One SHORT, held in the first two bytes of the value field.
        if (t.u16(e + 2) != kShort || t.u32(e + 4) != 1) return 0;
        const std::uint32_t v = t.u16(e + 8);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 0;
    }
    return 0;
}

} // namespace krv::exif

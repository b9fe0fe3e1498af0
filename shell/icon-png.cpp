// Build-time tool: writes the program's icon "WKRV" as a PNG for the desktop's
// icon theme, enlarged by a whole factor so that its pixels stay sharp.
//
//   wkrv-icon-png SIZE OUT.png      (SIZE a multiple of 32)
//
// The PNG is 8-bit RGBA; the image data goes into stored (uncompressed) deflate
// blocks, so no compression library is needed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/resources.h"
#include "shell/pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

void put32be(Bytes& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<std::uint8_t>(x >> s));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    put32be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, crc32(png.data() + start, png.size() - start));
}

// A zlib stream (RFC 1950) of stored deflate blocks (RFC 1951, 3.2.4).
Bytes zlib_stored(const Bytes& raw) {
    Bytes z{0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos),
                 raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : raw) {
        a = (a + c) % 65521u;
        b = (b + a) % 65521u;
    }
    put32be(z, (b << 16) | a);
    return z;
}

} // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size <= 0 || size % wkrv::kArtSize != 0) {
        std::fputs("usage: wkrv-icon-png SIZE OUT.png (SIZE a multiple of 32)\n", stderr);
        return 2;
    }
    const int scale = size / wkrv::kArtSize;

    Bytes raw;
    raw.reserve(static_cast<std::size_t>(size) * (4 * size + 1));
    for (int y = 0; y < size; ++y) {
        raw.push_back(0); // filter type None
        for (int x = 0; x < size; ++x) {
            const int i = wkrv::icon_index(x / scale, y / scale);
            const win::RGBQUAD c =
                i < 0 ? win::RGBQUAD{0, 0, 0, 0} : win::kVgaColours[static_cast<std::size_t>(i)];
            raw.insert(raw.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue,
                                   static_cast<std::uint8_t>(i < 0 ? 0 : 255)});
        }
    }

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32be(ihdr, static_cast<std::uint32_t>(size));
    put32be(ihdr, static_cast<std::uint32_t>(size));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, deflate, adaptive, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});

    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "wkrv-icon-png: can't write %s\n", argv[2]);
        return 1;
    }
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "wkrv-icon-png: can't write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}

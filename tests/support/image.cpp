/*
 * Brings two kinds of picture, a DIB in global memory and djpeg's PNM output, into one top-down
 * Image form so that tests can compare them. Both DIB readers share one routine and differ only in
 * whether each index goes through the colour table. Input that cannot be read yields an Image with
 * zero sizes and no pixels.
 */
#include "tests/support/image.h"

#include <cstring>
#include <sstream>

#include "platform/kernel.h"
#include "tests/support/jpeg_builder.h"

namespace krvtest {
namespace {
Image from_dib(win::HGLOBAL h, bool rgb) {
    Image im;
    const auto* base = static_cast<const std::uint8_t*>(win::GlobalLock(h));
    if (!base) return im;
    win::BITMAPINFOHEADER bi;
    std::memcpy(&bi, base, sizeof bi);
    const auto* pal = reinterpret_cast<const win::RGBQUAD*>(base + bi.biSize);
    // The colour table is taken as a full 256 entries of 4 bytes, so with a 40-byte header the
    // pixels start at byte 1064.
    const std::uint8_t* bits = base + bi.biSize + 4 * 256;
    const int row = win::dib_row_bytes(bi.biWidth);
    im.w = bi.biWidth;
    im.h = bi.biHeight;
    im.channels = rgb ? 3 : 1;
    im.px.resize(static_cast<std::size_t>(im.w) * im.h * im.channels);
    std::size_t o = 0;
    for (int y = 0; y < im.h; ++y) {
        // DIB rows are stored bottom up: with h = 3, y = 0 reads stored row 2. The step is the
        // padded row length, not the width.
        const std::uint8_t* r = bits + static_cast<std::size_t>(im.h - 1 - y) * row;
        for (int x = 0; x < im.w; ++x) {
            if (rgb) {
                im.px[o++] = pal[r[x]].rgbRed;
                im.px[o++] = pal[r[x]].rgbGreen;
                im.px[o++] = pal[r[x]].rgbBlue;
            } else {
                im.px[o++] = r[x];
            }
        }
    }
    win::GlobalUnlock(h);
    return im;
}
} // namespace

Image dib_indices(win::HGLOBAL h) {
    return from_dib(h, false);
}
Image dib_rgb(win::HGLOBAL h) {
    return from_dib(h, true);
}

Image parse_pnm(const std::string& b) {
    Image im;
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return im;
    std::size_t pos = 2;
    int vals[3] = {}, got = 0;
    while (got < 3 && pos < b.size()) {
        while (pos < b.size() && (isspace(static_cast<unsigned char>(b[pos])) || b[pos] == '#')) {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        // A byte that is no digit gives 0 without moving pos; the outer loop still ends, since got
        // grows on each turn.
        int v = 0;
        while (pos < b.size() && isdigit(static_cast<unsigned char>(b[pos])))
            v = v * 10 + (b[pos++] - '0');
        vals[got++] = v;
    }
    // A file cut short within its header is no picture, nor is one of two
    // bytes a sample.
    if (got < 3 || vals[2] != 255) return Image{};
    ++pos; // the single white space after maxval
    im.w = vals[0];
    im.h = vals[1];
    im.channels = b[1] == '5' ? 1 : 3;
    // A 2 x 3 P6 picture needs 18 bytes; fewer are refused, and bytes after them are ignored.
    const std::size_t n = static_cast<std::size_t>(im.w) * im.h * im.channels;
    if (pos + n > b.size()) return Image{};
    im.px.assign(b.begin() + static_cast<std::ptrdiff_t>(pos),
                 b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return im;
}

Image djpeg_ref(const std::string& path, const std::string& options) {
    return parse_pnm(run_output("djpeg " + options + " -pnm '" + path + "' 2>/dev/null"));
}

// A cell over the right or bottom edge averages only its pixels inside: with w = 33, x = 32 and n
// = 8, one column counts. A cell wholly outside gives 0.
double cell_mean(const Image& im, int x, int y, int n, int c) {
    double s = 0;
    int cnt = 0;
    for (int j = y; j < y + n && j < im.h; ++j)
        for (int i = x; i < x + n && i < im.w; ++i, ++cnt)
            s += im.at(i, j)[c];
    return cnt ? s / cnt : 0;
}

} // namespace krvtest

// wkrv-decode: decodes a JPEG file with the viewer's decoder and writes the
// DIB as a BMP file.
//
//   wkrv-decode [--gray] [--half | --full] IN.jpg OUT.bmp
//
// Without --half or --full the size is chosen as the viewer's "Auto" does.
// OUT "-" writes to standard output.  Exit status: 0 written, 1 the decode
// failed (the decoder's message on standard error, no file written), 2 usage.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "decoder/jpg.h"
#include "platform/kernel.h"

namespace {

int usage() {
    std::fputs("usage: wkrv-decode [--gray] [--half | --full] IN.jpg OUT.bmp\n", stderr);
    return 2;
}

void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// Writes the BMP file: a 14-byte file header, then the packed DIB as it
// stands, with the padding at the end of each row written as zeros.  Rows go
// out one by one, so no copy of the picture is made.
bool write_bmp(win::HGLOBAL h, std::FILE* f) {
    const auto* dib = static_cast<const std::uint8_t*>(win::GlobalLock(h));
    win::BITMAPINFOHEADER bi;
    std::memcpy(&bi, dib, sizeof bi);
    const std::uint32_t head = bi.biSize + 4u * 256u;
    const auto width = static_cast<std::uint32_t>(bi.biWidth);
    const auto row = static_cast<std::uint32_t>(win::dib_row_bytes(static_cast<std::int32_t>(width)));
    const std::uint32_t image = row * static_cast<std::uint32_t>(bi.biHeight);
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, 14 + head + image);
    put32(out, 0);
    put32(out, 14 + head);
    out.insert(out.end(), dib, dib + head);
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    static const std::uint8_t zeros[4] = {0, 0, 0, 0};
    const std::uint8_t* px = dib + head;
    for (std::int32_t y = 0; ok && y < bi.biHeight; ++y) {
        const std::uint8_t* r = px + static_cast<std::size_t>(y) * row;
        ok = std::fwrite(r, 1, width, f) == width &&
             std::fwrite(zeros, 1, row - width, f) == row - width;
    }
    win::GlobalUnlock(h);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::int8_t gray = 0;
    std::int8_t half = -1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gray") == 0 || std::strcmp(argv[i], "--grey") == 0)
            gray = 1;
        else if (std::strcmp(argv[i], "--half") == 0)
            half = 1;
        else if (std::strcmp(argv[i], "--full") == 0)
            half = 0;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: wkrv-decode [--gray] [--half | --full] IN.jpg OUT.bmp\n", stdout);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return usage();
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2) return usage();
    krv::kernels::Set set;
    if (!krv::kernels::from_environment(set)) {
        std::fprintf(stderr, "%s\n", krv::kernels::usage_line());
        return 2;
    }
    krv::kernels::use(set);

    win::HGLOBAL h = krv::djpeg(files[0], gray, half);
    if (h == 0) {
        std::fputs(krv::screwy_msg, stderr);
        return 1;
    }
    const bool to_stdout = std::strcmp(files[1], "-") == 0;
    std::FILE* f = to_stdout ? stdout : std::fopen(files[1], "wb");
    if (f == nullptr) {
        win::GlobalFree(h);
        std::fprintf(stderr, "wkrv-decode: can't write %s\n", files[1]);
        return 1;
    }
    // Rows go out through a buffer of 1 MiB: with the default one, every row
    // of a wide picture would be a write of its own.
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    bool ok = write_bmp(h, f);
    win::GlobalFree(h);
    ok = (to_stdout ? std::fflush(f) : std::fclose(f)) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "wkrv-decode: can't write %s\n", files[1]);
        if (!to_stdout) std::remove(files[1]);
        return 1;
    }
    return 0;
}

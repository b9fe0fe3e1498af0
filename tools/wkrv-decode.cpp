// wkrv-decode: decodes a JPEG file with the viewer's decoder and writes the
// DIB as a BMP file.
//
//   wkrv-decode [--gray] [--half | --full] [--threads N] IN.jpg OUT.bmp
//
// Without --half or --full the size is chosen as the viewer's "Auto" does.
// OUT "-" writes to standard output.  Exit status: 0 written, 1 the decode
// failed (the decoder's message on standard error, no file written), 2 usage.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "decoder/jpg.h"
#include "decoder/pipeline.h"
#include "platform/kernel.h"

namespace {

const char kUsage[] =
    "usage: wkrv-decode [--gray] [--half | --full] [--threads N] IN.jpg OUT.bmp\n";

int usage() {
    std::fputs(kUsage, stderr);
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

// Writes all of the n bytes of each piece to fd, as many calls of writev as
// it takes.
bool write_all(int fd, iovec* v, int n) {
    while (n > 0) {
        const ssize_t done = ::writev(fd, v, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<std::size_t>(done);
        while (n > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --n;
        }
        if (n > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    return true;
}

// Writes the BMP file: a 14-byte file header, then the packed DIB as it
// stands, straight from its block: no copy of the picture is made.  The
// padding at the end of each row is made zeros first (the writers never
// touch it, and the block was zero-filled, so it is already).
bool write_bmp(win::HGLOBAL h, int fd) {
    auto* dib = static_cast<std::uint8_t*>(win::GlobalLock(h));
    win::BITMAPINFOHEADER bi;
    std::memcpy(&bi, dib, sizeof bi);
    const std::uint32_t head = bi.biSize + 4u * 256u;
    const auto width = static_cast<std::uint32_t>(bi.biWidth);
    const auto row = static_cast<std::uint32_t>(win::dib_row_bytes(bi.biWidth));
    const std::uint32_t image = row * static_cast<std::uint32_t>(bi.biHeight);
    for (std::int32_t y = 0; y < bi.biHeight; ++y)
        std::memset(dib + head + static_cast<std::size_t>(y) * row + width, 0, row - width);
    std::vector<std::uint8_t> file_header;
    file_header.push_back('B');
    file_header.push_back('M');
    put32(file_header, 14 + head + image);
    put32(file_header, 0);
    put32(file_header, 14 + head);
    iovec v[2] = {{file_header.data(), file_header.size()}, {dib, head + image}};
    const bool ok = write_all(fd, v, 2);
    win::GlobalUnlock(h);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::int8_t gray = 0;
    std::int8_t half = -1;
    std::vector<const char*> files;
    long threads = 0; // 0: as WKRV_THREADS or the machine says
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gray") == 0 || std::strcmp(argv[i], "--grey") == 0)
            gray = 1;
        else if (std::strcmp(argv[i], "--half") == 0)
            half = 1;
        else if (std::strcmp(argv[i], "--full") == 0)
            half = 0;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            char* end;
            threads = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || threads < 1 || threads > krv::pipeline::kMaxThreads) return usage();
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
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
    int n;
    if (threads == 0 && !krv::pipeline::from_environment(n)) {
        std::fprintf(stderr, "WKRV_THREADS must be a count of threads from 1 to %d\n",
                     krv::pipeline::kMaxThreads);
        return 2;
    }
    krv::pipeline::set_threads(threads != 0 ? static_cast<int>(threads) : n);

    win::HGLOBAL h = krv::djpeg(files[0], gray, half);
    if (h == 0) {
        std::fputs(krv::screwy_msg, stderr);
        return 1;
    }
    const bool to_stdout = std::strcmp(files[1], "-") == 0;
    const int fd = to_stdout ? STDOUT_FILENO : ::open(files[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        win::GlobalFree(h);
        std::fprintf(stderr, "wkrv-decode: can't write %s\n", files[1]);
        return 1;
    }
    bool ok = write_bmp(h, fd);
    win::GlobalFree(h);
    if (!to_stdout) ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "wkrv-decode: can't write %s\n", files[1]);
        if (!to_stdout) std::remove(files[1]);
        return 1;
    }
    return 0;
}

// wkrv-decode: decodes a JPEG file with the viewer's decoder and writes the
// DIB as a BMP file.
//
//   wkrv-decode [--gray] [--half | --full | --scale 1/N] [--orient] [--threads N]
//               [--] IN.jpg OUT.bmp
//
// Without --half, --full or --scale the size is chosen as the viewer's
// "Auto" does; --scale 1/4 and 1/8 reduce at decode time.  The picture keeps
// the file's own orientation unless --orient asks for the one its Exif data
// gives.
// OUT "-" writes to standard output; "--" ends the options.  Exit status: 0
// written, 1 the decode failed (the decoder's message on standard error, no
// file written) or the output cannot be written, 2 usage.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "decoder/jpg.h"
#include "decoder/parallel/pipeline.h"
#include "decoder/parallel/pool.h"
#include "platform/kernel.h"
#include "tools/output_file.h"

namespace {

const char kUsage[] =
    "usage: wkrv-decode [--gray] [--half | --full | --scale 1/N] [--orient] [--threads N] "
    "[--] IN.jpg OUT.bmp\n"
    "       (1/N: 1, 1/2, 1/4 or 1/8)\n";

// The decoder's size option for --scale: 0 full size, 1, 2, 3 a half, a
// quarter, an eighth; -1 for anything else.
std::int8_t scale_option(const char* s) {
    const char* const names[] = {"1", "1/2", "1/4", "1/8"};
    for (int k = 0; k < 4; ++k)
        if (std::strcmp(s, names[k]) == 0) return static_cast<std::int8_t>(k);
    return -1;
}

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

// The BMP file: a 14-byte file header and the DIB's header, both written
// little-endian field by field, then the rest of the packed DIB (colour table
// and rows) as it stands, straight from its block: no copy of the picture is
// made.
struct Layout {
    static constexpr std::uint32_t kInfo = sizeof(win::BITMAPINFOHEADER);
    std::uint32_t head = 0, row = 0, width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> file_header; // the 14 bytes and the DIB's header
    explicit Layout(const std::uint8_t* dib) {
        const win::BITMAPINFOHEADER bi = win::load_header(dib);
        head = bi.biSize + 4u * 256u;
        width = static_cast<std::uint32_t>(bi.biWidth);
        row = static_cast<std::uint32_t>(win::dib_row_bytes(bi.biWidth));
        height = bi.biHeight;
        const std::uint32_t image = row * static_cast<std::uint32_t>(height);
        file_header = {'B', 'M'};
        put32(file_header, 14 + head + image);
        put32(file_header, 0);
        put32(file_header, 14 + head);
        file_header.resize(14 + kInfo);
        win::store_header(file_header.data() + 14, bi);
    }
    // The padding at the end of rows [from, to) made zeros (the writers never
    // touch it, and the block was zero-filled, so it is already).
    void clear_padding(std::uint8_t* dib, std::int32_t from, std::int32_t to) const {
        for (std::int32_t y = from; y < to; ++y)
            std::memset(dib + head + static_cast<std::size_t>(y) * row + width, 0, row - width);
    }
};

bool write_bmp(win::HGLOBAL h, int fd) {
    auto* dib = static_cast<std::uint8_t*>(win::GlobalLock(h));
    const Layout l(dib);
    l.clear_padding(dib, 0, l.height);
    iovec v[2] = {{const_cast<std::uint8_t*>(l.file_header.data()), l.file_header.size()},
                  {dib + Layout::kInfo,
                   l.head - Layout::kInfo + l.row * static_cast<std::uint32_t>(l.height)}};
    const bool ok = write_all(fd, v, 2);
    win::GlobalUnlock(h);
    return ok;
}

bool pwrite_all(int fd, const std::uint8_t* p, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, p, n, at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
        at += done;
    }
    return true;
}

// The DIB's pages used again.  The system gives a block fresh pages, and
// clearing them costs it about as much as the decode writing them; yet once
// a part of the DIB is final and in the file, its pages hold nothing needed.
// Such a part's pages are moved (mremap) under a part the decode has not
// reached, and cleared there as a fresh block is, so that the decode writes
// a DIB of any size through a few of its parts' pages.  Parts are 2 MiB,
// aligned as the block's large pages are; the rows at either end, outside
// every whole part, keep their own pages.  A part moved away is left as a
// fresh block's memory (MREMAP_DONTUNMAP): nothing reads it again, and where
// anything did, it would read zeros, not another part's rows.
class Recycler {
  public:
    // Over the stored rows at `bits`, `rows` rows of `row` bytes each.
    void start(std::uint8_t* bits, std::size_t row, std::int32_t rows) {
        row_ = row;
        lo_ = up(reinterpret_cast<std::uintptr_t>(bits));
        base_ = reinterpret_cast<std::uintptr_t>(bits);
        src_ = down(base_ + row * static_cast<std::size_t>(rows));
        dst_ = src_;
        on_ = src_ > lo_;
    }
    // Rows from `in_file` up are final and in the file; none from below
    // `reached` has been written yet.
    void recycle(std::int32_t in_file, std::int32_t reached) {
        dst_ = std::min(dst_, down(address(reached)));
        const std::uintptr_t in_file_from = address(in_file);
        while (on_ && src_ >= in_file_from + kPart && dst_ >= lo_ + kPart) {
            void* const to = reinterpret_cast<void*>(dst_ - kPart);
            if (mremap(reinterpret_cast<void*>(src_ - kPart), kPart, kPart,
                       MREMAP_MAYMOVE | MREMAP_FIXED | kDontUnmap, to) != to) {
                on_ = false; // nothing moved: the decode goes on with fresh pages
                return;
            }
            std::memset(to, 0, kPart);
            src_ -= kPart;
            dst_ -= kPart;
        }
    }

  private:
#ifdef MREMAP_DONTUNMAP
    static constexpr int kDontUnmap = MREMAP_DONTUNMAP;
#else
    static constexpr int kDontUnmap = 4; // Linux 5.7 on; older systems refuse the move
#endif
    static constexpr std::uintptr_t kPart = std::uintptr_t{2} << 20;
    static std::uintptr_t down(std::uintptr_t a) {
        return a & ~(kPart - 1);
    }
    static std::uintptr_t up(std::uintptr_t a) {
        return down(a + kPart - 1);
    }
    std::uintptr_t address(std::int32_t y) const {
        return base_ + row_ * static_cast<std::size_t>(y < 0 ? 0 : y);
    }
    std::size_t row_ = 0;
    std::uintptr_t base_ = 0, lo_ = 0;
    std::uintptr_t src_ = 0; // the end of the parts not moved yet
    std::uintptr_t dst_ = 0; // the end of the parts that have not been given pages
    bool on_ = false;
};

// Writes the rows of the DIB that a decode through the windows has finished
// while the decode goes on (from a thread of its own where the decode runs
// across threads, between the windows where it runs in one), into an output
// that is written at offsets (the new file beside the destination, or
// standard output where it is a regular file standing at its end).  Where
// the output is written in order, the BMP is written at the end.  The pages
// of the rows written are used again for the rows to come (Recycler).
//
// The thread is never joined: at the end the calling thread writes what the
// thread has not begun, rather than wait for it to wake and write it, then
// to wake again and end (each wake a few hundred microseconds on this
// machine).  So the writer lives to the process's end (made with new, never
// deleted), and the thread, once it has seen the end, only sleeps.
class EarlyWriter {
  public:
    // False: the BMP is to be written at the end.  threaded: the decode runs
    // across threads, and the rows are written from a thread of their own.
    // Where it returns true, the decode tells it of its rows through options.
    bool open(const krvtool::OutputFile& out, bool threaded, krv::Options& options);
    static void rows_final(void* self, win::HGLOBAL dib, std::int32_t first_row);
    // After the decode: the header and the rest of the rows.  False where
    // they cannot be written.
    bool finish(win::HGLOBAL h);
    // After a failed decode.
    void abandon();

  private:
    void work();
    bool write_rows(std::int32_t from, std::int32_t to);
    // The thread stopped: it writes nothing more, and none of its writes is
    // under way.
    void stop_thread();

    int fd_ = -1;
    off_t base_ = 0; // where the BMP starts in the file
    std::mutex m_;
    // The bytes of final rows that may wait for the file.
    static constexpr std::size_t kAhead = std::size_t{4} << 20;
    std::condition_variable more_, wrote_;
    bool threaded_ = false;
    Recycler recycler_;
    std::uint8_t* dib_ = nullptr;
    win::HGLOBAL locked_ = 0, locked_handle_ = 0;
    std::uint32_t head_ = 0, row_ = 0;
    std::int32_t wanted_ = -1, written_ = -1; // the first row to write down to, and written
    bool ending_ = false, failed_ = false;
    bool busy_ = false; // the thread is writing rows
};

bool EarlyWriter::open(const krvtool::OutputFile& out, bool threaded, krv::Options& options) {
    if (!out.seekable()) return false;
    threaded_ = threaded;
    fd_ = out.fd();
    base_ = out.base();
    options.rows_final = rows_final;
    options.rows_ctx = this;
    return true;
}

void EarlyWriter::rows_final(void* self, win::HGLOBAL dib, std::int32_t first_row) {
    auto& w = *static_cast<EarlyWriter*>(self);
    // A failed decode is about to give the DIB back: nothing reads it after.
    if (first_row < 0) {
        if (dib == w.locked_handle_) {
            w.stop_thread();
            w.failed_ = true;
        }
        return;
    }
    if (w.locked_ == 0) {
        // The first rows: the block's layout, and the thread that writes.
        w.locked_ = w.locked_handle_ = dib;
        w.dib_ = static_cast<std::uint8_t*>(win::GlobalLock(w.locked_));
        const Layout l(w.dib_);
        w.head_ = l.head;
        w.row_ = l.row;
        // Nothing is wanted yet: the thread waits for the rows below.
        w.wanted_ = w.written_ = l.height;
        w.recycler_.start(w.dib_ + l.head, l.row, l.height);
        // Where the system gives no thread, the rows are written here.
        if (w.threaded_ && !krv::parallel::start_thread(
                               [](void* writer) { static_cast<EarlyWriter*>(writer)->work(); }, &w))
            w.threaded_ = false;
    }
    // Rows of another frame's DIB are all written at the end.
    if (dib != w.locked_handle_) return;
    std::int32_t in_file;
    if (w.threaded_) {
        std::unique_lock<std::mutex> lock(w.m_);
        w.wanted_ = first_row;
        w.more_.notify_one();
        // A decode far faster than the file is written waits for it, so that
        // the pages of the rows in the file are used again and not fresh ones.
        w.wrote_.wait(lock, [&] {
            return w.failed_ || std::size_t(w.written_ - first_row) * w.row_ <= kAhead;
        });
        in_file = w.written_;
    } else {
        if (first_row < w.written_ && !w.failed_) {
            if (w.write_rows(first_row, w.written_))
                w.written_ = first_row;
            else
                w.failed_ = true;
        }
        in_file = w.written_;
    }
    // The MCU row under the final ones may be partly written: 16 rows at most.
    w.recycler_.recycle(in_file, first_row - 16);
}

bool EarlyWriter::write_rows(std::int32_t from, std::int32_t to) {
    const std::size_t at = head_ + static_cast<std::size_t>(from) * row_;
    return pwrite_all(fd_, dib_ + at, static_cast<std::size_t>(to - from) * row_,
                      base_ + 14 + static_cast<off_t>(at));
}

void EarlyWriter::work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        more_.wait(lock, [&] { return ending_ || wanted_ < written_; });
        if (ending_ || failed_ || wanted_ < 0) return;
        const std::int32_t from = wanted_, to = written_;
        busy_ = true;
        lock.unlock();
        const bool ok = write_rows(from, to);
        lock.lock();
        busy_ = false;
        if (ok) written_ = from;
        failed_ = failed_ || !ok;
        wrote_.notify_all();
    }
}

void EarlyWriter::stop_thread() {
    {
        std::unique_lock<std::mutex> lock(m_);
        ending_ = true;
        wrote_.wait(lock, [&] { return !busy_; });
    }
    if (locked_ != 0) win::GlobalUnlock(locked_);
    locked_ = 0;
}

bool EarlyWriter::finish(win::HGLOBAL h) {
    stop_thread();
    auto* dib = static_cast<std::uint8_t*>(win::GlobalLock(h));
    const Layout l(dib);
    // Rows written from another DIB (a file of two frames) are written again.
    const std::int32_t rest = written_ < 0 || h != locked_handle_ ? l.height : written_;
    l.clear_padding(dib, 0, rest);
    constexpr std::uint32_t start = 14 + Layout::kInfo; // where the colour table starts
    bool ok =
        !failed_ && pwrite_all(fd_, l.file_header.data(), start, base_) &&
        pwrite_all(fd_, dib + Layout::kInfo,
                   l.head - Layout::kInfo + static_cast<std::size_t>(rest) * l.row, base_ + start);
    win::GlobalUnlock(h);
    return ok;
}

void EarlyWriter::abandon() {
    stop_thread();
}

// The bytes of the BMP file of the DIB h.
std::uint64_t bmp_bytes(win::HGLOBAL h) {
    const Layout l(static_cast<std::uint8_t*>(win::GlobalLock(h)));
    win::GlobalUnlock(h);
    return std::uint64_t{14} + l.head + std::uint64_t{l.row} * static_cast<std::uint32_t>(l.height);
}

} // namespace

namespace {

// The command line.
struct Arguments {
    std::int8_t gray = 0;
    std::int8_t half = -1;
    std::int8_t upright = 0;
    long threads = 0; // 0: as WKRV_THREADS or the machine says
    std::vector<const char*> files;
};

// Reads the command line into a; -1 where the decode is to go on, otherwise
// the exit status (the usage said).  After "--" every argument is a file.
int parse_arguments(int argc, char** argv, Arguments& a) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (!options || argv[i][0] != '-' || argv[i][1] == '\0')
            a.files.push_back(argv[i]);
        else if (std::strcmp(argv[i], "--") == 0)
            options = false;
        else if (std::strcmp(argv[i], "--gray") == 0 || std::strcmp(argv[i], "--grey") == 0)
            a.gray = 1;
        else if (std::strcmp(argv[i], "--half") == 0)
            a.half = 1;
        else if (std::strcmp(argv[i], "--full") == 0)
            a.half = 0;
        else if (std::strcmp(argv[i], "--orient") == 0)
            a.upright = 1;
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            a.half = scale_option(argv[++i]);
            if (a.half < 0) return usage();
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            char* end;
            a.threads = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || a.threads < 1 || a.threads > krv::pipeline::kMaxThreads)
                return usage();
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else
            return usage();
    }
    return a.files.size() == 2 ? -1 : usage();
}

// The kernel set and thread count of the decode, from WKRV_KERNELS and
// --threads or WKRV_THREADS; false, with the reason said, for a value that
// cannot be followed.
bool choose_options(const Arguments& a, krv::Options& o) {
    krv::kernels::Set set;
    if (!krv::kernels::from_environment(set)) {
        std::fprintf(stderr, "%s\n", krv::kernels::usage_line());
        return false;
    }
    o.kernels = krv::kernels::table(set);
    int n = static_cast<int>(a.threads);
    if (n == 0 && !krv::pipeline::from_environment(n)) {
        std::fprintf(stderr, "WKRV_THREADS must be a count of threads from 1 to %d\n",
                     krv::pipeline::kMaxThreads);
        return false;
    }
    o.threads = n;
    return true;
}

// The BMP of DIB h, its rows written early or now, put in place; the exit
// status.  A failure leaves what the output held before.
int write_out(win::HGLOBAL h, EarlyWriter* early, krvtool::OutputFile& out, const char* path) {
    const bool ok = early != nullptr ? early->finish(h) : write_bmp(h, out.fd());
    if (ok && out.commit(bmp_bytes(h))) return 0;
    out.abandon();
    std::fprintf(stderr, "wkrv-decode: can't write %s\n", path);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Arguments a;
    const int parsed = parse_arguments(argc, argv, a);
    if (parsed >= 0) return parsed;
    krv::Decoder decoder;
    if (!choose_options(a, decoder.options)) return 2;
    krvtool::OutputFile out;
    if (!out.open(a.files[1], a.files[0])) return 1;
    // A picture turned or mirrored has no rows final before the end: it is
    // written at the end.
    // It lives to the process's end, its thread with it (EarlyWriter).
    static EarlyWriter& early = *new EarlyWriter;
    const bool writing_early =
        !a.upright && early.open(out, decoder.options.threads > 1, decoder.options);
    const win::HGLOBAL h = krv::djpeg(decoder, a.files[0], a.gray, a.half, a.upright);
    if (h == 0) {
        if (writing_early) early.abandon();
        out.abandon();
        std::fputs(decoder.message(), stderr);
        return 1;
    }
    // The DIB is not given back: the process ends here, and the system takes
    // its pages with all the rest once the threads have ended, cheaper than
    // an unmapping now, while the pool's workers live, which has every
    // processor that ran them drop their address translations.
    return write_out(h, writing_early ? &early : nullptr, out, a.files[1]);
}

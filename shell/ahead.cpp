#include "shell/ahead.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/kernel.h"

namespace wkrv {
namespace {

// A progressive frame is decoded through a buffer of its coefficients, 2
// bytes each (40 bytes a block at a reduced size).  The bytes of it that the
// file's frame would take, from the frame header in its first 64 KiB; 0 for
// a sequential frame, or where no frame header is found there.
std::uint64_t coefficient_bytes(const std::string& path, std::int8_t size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    static thread_local std::uint8_t b[1 << 16];
    const std::size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    std::size_t i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) return 0;
        const std::uint8_t m = b[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        const std::size_t len = static_cast<std::size_t>(b[i + 2]) << 8 | b[i + 3];
        if (m == 0xC2 && i + 10 <= n) {
            const std::uint64_t Y = static_cast<std::uint64_t>(b[i + 5]) << 8 | b[i + 6];
            const std::uint64_t X = static_cast<std::uint64_t>(b[i + 7]) << 8 | b[i + 8];
            // The luminance's blocks and, for colour, as many again at most.
            const std::uint64_t blocks = ((X + 7) / 8) * ((Y + 7) / 8) * (b[i + 9] > 1 ? 2 : 1);
            return blocks * (size == 0 ? 128 : 40);
        }
        if ((m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xCC) || m == 0xDA) return 0;
        i += 2 + len;
    }
    return 0;
}

// What a picture ahead may take besides its DIB, within the viewer's
// bound of two DIBs and 40 MiB: a frame that needs more is decoded when
// its key comes.
constexpr std::uint64_t kAheadCoefficients = std::uint64_t{32} << 20;

} // namespace

bool stamp_of(const std::string& path, FileStamp& stamp) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp.dev = static_cast<std::uint64_t>(st.st_dev);
    stamp.ino = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

DecodeAhead::DecodeAhead() : thread_([this] { work(); }) {}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
        have_pending_ = false;
        wanted_ = false;
    }
    cv_.notify_all();
    thread_.join();
    free_result();
}

void DecodeAhead::free_result() {
    if (done_ && result_.dib != 0) win::GlobalFree(result_.dib);
    result_ = Decoded{};
    done_ = false;
}

void DecodeAhead::work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return quit_ || (have_pending_ && !running_); });
        if (quit_) return;
        current_ = pending_;
        have_pending_ = false;
        running_ = wanted_ = true;
        const DecodeAsk ask = current_;
        lock.unlock();
        // The file as it is read: the same before and after, or the picture
        // is not kept.
        FileStamp before, after;
        const bool known = stamp_of(ask.path, before);
        Decoded d;
        const bool fits = coefficient_bytes(ask.path, ask.size) <= kAheadCoefficients;
        if (fits) {
            d.dib = krv::djpeg(decoder_, ask.path.c_str(), ask.gray, ask.size, ask.upright);
            d.outcome = decoder_.last;
        }
        const bool same = fits && known && stamp_of(ask.path, after) && after == before;
        lock.lock();
        running_ = false;
        if (wanted_ && same) {
            result_ = d;
            done_ = true;
            stamp_ = before;
            stamp_ok_ = true;
        } else {
            wanted_ = false;
            if (d.dib != 0) win::GlobalFree(d.dib);
        }
        cv_.notify_all();
    }
}

void DecodeAhead::start(const DecodeAsk& ask) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (wanted_ && current_ == ask) return;
        if (have_pending_ && pending_ == ask) return;
        wanted_ = false;
        free_result();
        pending_ = ask;
        have_pending_ = true;
    }
    cv_.notify_all();
}

bool DecodeAhead::take(const DecodeAsk& ask, Decoded& out) {
    std::unique_lock<std::mutex> lock(m_);
    // Asked for and about to begin, the thread free: it begins now.  Behind
    // a decode that was dropped, the caller decodes it sooner itself.
    if (have_pending_ && pending_ == ask && !running_)
        cv_.wait(lock, [this] { return !have_pending_; });
    have_pending_ = false;
    if (!(wanted_ && current_ == ask)) {
        wanted_ = false;
        free_result();
        return false;
    }
    cv_.wait(lock, [this] { return !running_; });
    FileStamp now;
    if (!done_ || !stamp_ok_ || !stamp_of(ask.path, now) || !(now == stamp_)) {
        wanted_ = false;
        free_result();
        return false;
    }
    out = result_;
    result_ = Decoded{};
    done_ = wanted_ = false;
    return true;
}

void DecodeAhead::drop() {
    std::lock_guard<std::mutex> lock(m_);
    have_pending_ = false;
    wanted_ = false;
    free_result();
}

void DecodeAhead::settle() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return !running_ && !have_pending_; });
}

} // namespace wkrv

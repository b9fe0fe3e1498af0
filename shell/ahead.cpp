#include "shell/ahead.h"

#include <sys/stat.h>

#include "platform/kernel.h"

namespace wkrv {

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
        d.dib = krv::djpeg(decoder_, ask.path.c_str(), ask.gray, ask.size, ask.upright);
        d.outcome = decoder_.last;
        const bool same = known && stamp_of(ask.path, after) && after == before;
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

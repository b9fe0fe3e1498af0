/*
 * Keeps a buffer with unstuffed bytes in front and raw bytes from the same reads behind them, the
 * two apart by a gap that each further read closes. After open, each interval goes through
 * begin_interval, refill as often as the kernel nears the end, then pass_marker. A stop at a
 * marker or the file's end holds back further reading until pass_marker clears it.
 */
#include "decoder/progressive/scan_window.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder/segments/unstuff.h"

namespace krv::coef {

bool Scan_window::open(int fd, off_t file, std::size_t size) {
    cap_ = std::max(size, kLeast);
    // A 4096-byte window gets a margin of 1024; from 65536 bytes on it stays at 16384.
    margin_ = std::min(kMargin, cap_ / 4);
    buf_.reset(new (std::nothrow) std::uint8_t[cap_]);
    fd_ = fd;
    next_ = file;
    pos_ = kept_ = raw_ = rend_ = 0;
    eof_ = false;
    stop_ = Stop::none;
    return buf_ != nullptr;
}

bool Scan_window::read_on(std::size_t from) {
    std::uint8_t* b = buf_.get();
    const std::size_t tail = kept_ - from, raw = rend_ - raw_;
    std::memmove(b, b + from, tail);
    // The unstuffed tail has to move first: its new place ends no later than kept_, so it leaves
    // the raw bytes intact.
    std::memmove(b + tail, b + raw_, raw);
    pos_ = 0;
    kept_ = raw_ = tail;
    rend_ = tail + raw;
    if (!eof_ && rend_ < cap_) {
        const ssize_t n = pread(fd_, b + rend_, cap_ - rend_, next_);
        if (n < 0) return false;
        // Only a read of 0 bytes counts as the file's end; after a short one, fill reads again.
        eof_ = n == 0;
        rend_ += static_cast<std::size_t>(n);
        next_ += n;
    }
    std::uint8_t code = 0;
    const Unstuffed u =
        unstuff(b, raw_, rend_, kept_, next_ - static_cast<off_t>(rend_), [&](const Bound& m) {
            code = m.code;
            return false;
        });
    kept_ = u.kept;
    raw_ = u.used;
    if (u.marker && code != 0) {
        stop_ = Stop::rst;
        code_ = code;
        // Raw bytes behind the RSTn stay for the next interval.
        raw_ += 2;
    } else if (u.marker || eof_) {
        stop_ = Stop::end;
    }
    return true;
}

// Reads on until the bytes ahead of `from` end at a marker or hold a margin.
bool Scan_window::fill(std::size_t from) {
    while (stop_ == Stop::none && kept_ - from < margin_) {
        if (!read_on(from)) return false;
        // read_on has moved the byte at from to the front.
        from = 0;
    }
    return true;
}

bool Scan_window::begin_interval() {
    return fill(pos_);
}

const std::uint8_t* Scan_window::near() const {
    return stop_ == Stop::none ? buf_.get() + kept_ - margin_ : nullptr;
}

bool Scan_window::refill(const std::uint8_t*& p, const std::uint8_t*& limit,
                         const std::uint8_t*& near_at) {
    const auto from = static_cast<std::size_t>(p - buf_.get());
    // The reader stands within the margin: read on from it.
    if (!read_on(from) || !fill(0)) return false;
    p = buf_.get();
    limit = buf_.get() + kept_;
    near_at = near();
    return true;
}

void Scan_window::pass_marker() {
    pos_ = kept_;
    stop_ = Stop::none;
}

} // namespace krv::coef

// The entropy-coded bytes of a queued scan's run of restart intervals as a
// task reads them: from the input's descriptor at an offset (pread, which
// leaves the driver's FILE and its position alone), a window at a time,
// the stuffed zeros taken out (unstuff.h).  The bytes ahead stop at the
// next restart marker or at the scan's end (any other marker, or the
// file's end), so that an interval's kernel sees the end of its bytes as
// it would in memory; while neither is in the window, the kernel reads on
// through the gate's refill before its reader nears the window's end.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/band.h"

namespace krv::coef {

// What stands at the end of the bytes read so far.
enum class Stop : std::uint8_t { none, rst, end };

class Scan_window {
  public:
    // The bytes a block (or a DC scan's MCU) takes at most are far fewer
    // than this margin; a window smaller than four margins gets a smaller
    // margin.
    static constexpr std::size_t kMargin = std::size_t{16} << 10;
    static constexpr std::size_t kLeast = 4096; // bytes of a window at least

    // size bytes of window over descriptor fd from file offset `file` on;
    // false where the memory for it is not there.
    bool open(int fd, off_t file, std::size_t size);

    // The bytes of the next interval, from its start up to its end or the
    // window's; false where they could not be read.
    bool begin_interval();
    const std::uint8_t* data() const { return buf_.get() + pos_; }
    std::size_t size() const { return kept_ - pos_; }
    // The gate's check point for these bytes, and its refill: the bytes
    // from the reader's p on at the window's front and more after them.
    const std::uint8_t* near() const;
    bool refill(const std::uint8_t*& p, const std::uint8_t*& limit, const std::uint8_t*& near_at);

    // After an interval: what ends its bytes (the RSTn's code, or 0 at the
    // scan's end); the next interval then begins after that marker.
    std::uint8_t end_code() const { return stop_ == Stop::rst ? code_ : 0; }
    void pass_marker();

  private:
    // The bytes from `from` on moved to the window's front, then more read
    // and unstuffed up to the next marker; false where reading failed.
    bool read_on(std::size_t from);
    bool fill(std::size_t from);

    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t cap_ = 0, margin_ = 0;
    int fd_ = -1;
    std::size_t pos_ = 0;    // the interval's (or the reader's) first byte
    std::size_t kept_ = 0;   // unstuffed bytes end
    std::size_t raw_ = 0;    // bytes read, not yet unstuffed: raw_ .. rend_
    std::size_t rend_ = 0;   //
    off_t next_ = 0;         // the file offset of the byte after rend_
    bool eof_ = false;       // the file ends at next_
    Stop stop_ = Stop::none; // what stands at kept_
    std::uint8_t code_ = 0;  // the RSTn's code there
};

} // namespace krv::coef

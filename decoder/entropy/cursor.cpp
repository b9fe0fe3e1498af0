// The cursor of the fast Huffman path over the input buffer: the plain run
// it covers and the hand-over of its position to IP and IM.
#include "decoder/entropy/cursor.h"

#include <cstring>

namespace krv::fast {

const std::uint8_t* run_end(Decode& d) {
    // Inside the run found last, the first 0xFF after IP is the one found
    // then: the run holds none.
    if (d.run_generation == d.buffer_generation && d.IP >= d.run_from && d.IP < d.run_stop)
        return d.run_stop;
    d.run_generation = d.buffer_generation;
    d.run_from = d.IP;
    d.run_stop = d.IEnd;
    if (d.IP + 1 < d.IEnd) {
        const void* ff = std::memchr(d.IP + 1, 0xFF, static_cast<std::size_t>(d.IEnd - d.IP - 1));
        if (ff) d.run_stop = static_cast<const std::uint8_t*>(ff);
    }
    return d.run_stop;
}

void Cursor::begin(Decode& d) {
    r_ = Register{0, 0, nowhere_, nowhere_};
    base_ = nowhere_;
    active_ = !d.fresh_interval && d.IP < d.IEnd;
    if (!active_) return;
    generation_ = d.buffer_generation;
    base_ = d.IP;
    // The byte at IP has been entered: its bits from IM on are still to come
    // (none where IM is 0).
    start_ = d.IM ? 7 - __builtin_ctz(d.IM) : 8;
    r_.limit = run_end(d);
    r_.p = base_ + (start_ >> 3);
    r_.fill();
    r_.skip(start_ & 7);
}

void Cursor::commit(Decode& d) {
    if (!active_) return;
    const auto pos = static_cast<unsigned>((r_.p - base_) * 8 - r_.nb);
    if (pos != start_) {
        const unsigned off = pos >> 3, rem = pos & 7;
        if (rem == 0) {
            d.IP = const_cast<std::uint8_t*>(base_) + off - 1;
            d.IM = 0;
        } else {
            d.IP = const_cast<std::uint8_t*>(base_) + off;
            d.IM = static_cast<std::uint8_t>(0x80 >> rem);
        }
    }
    ip_ = d.IP;
    im_ = d.IM;
}

} // namespace krv::fast

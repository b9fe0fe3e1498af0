// The windows of a scan with restart intervals: each interval a task of its
// own, checked against the RSTn codes the windows found, the next window
// read meanwhile, and the scan's last interval taken with the others.
#include <cstring>

#include "decoder/parallel/span_decoder.h"

namespace krv::span::detail {

// Interval start_.interval + q of the window: its data from its own
// boundary (the window's start for the first) up to the next; the one after
// the window's intervals is the scan's last, whose tail_ MCUs lie before
// the window's end (the marker after the scan's data).
void Decoder::decode_interval(unsigned q) {
    const Boundary* const bounds = cur_->bounds;
    const std::size_t from = q == 0 ? 0 : bounds[first_bound_ + q - 1].at;
    const bool last = tail_ > 0 && first_bound_ + q == cur_->nbounds;
    const std::size_t to = last ? cur_->size : bounds[first_bound_ + q].at;
    const std::uint32_t ri = static_cast<std::uint16_t>(d.Ri);
    const std::uint32_t mcu = (start_.interval + q) * ri;
    const std::uint32_t mcus = last ? tail_ : ri;
    Position pos = position(mcu);
    Mark at{8 * std::uint64_t{from}, mcu, {0, 0, 0, 0}};
    const bool whole = k_.decode_span(d, input(*cur_, to), at, mcus, pos) == mcus;
    if (last) {
        tail_end_ = at;
        tail_done_.store(whole);
    } else if (!whole) {
        failed(q);
    }
}

// Task 0 of an interval window's job reads the next window, from the
// marker after its last interval, while the others decode the intervals.
// The scan's last interval, where the job has it, is taken first: as long as
// any other, taken last it would end the job late.
void Decoder::interval_task(unsigned q) {
    if (q > 0 && tail_ > 0) q = q == 1 ? cur_->nbounds - first_bound_ + 1 : q - 1;
    if (q > 0) return decode_interval(q - 1);
    if (next_file_ < 0) return;
    State next;
    next.file = next_file_;
    Window* const w = spare(cur_, &windows_[2]);
    w->read(d, next, bytes_at(next));
    ahead_ = w;
}

void Decoder::intervals(State& s) {
    first_file_ = s.file;
    while (interval_window(s))
        rows_final(s.interval * static_cast<std::uint16_t>(d.Ri));
}

// The window at s with restart intervals; false where it ends the windows.
bool Decoder::interval_window(State& s) {
    std::size_t begin = 0;
    cur_ = take(s, &windows_[2], begin);
    start_ = s;
    const Window& w = *cur_;
    // A window after the first interval starts on the marker before its own.
    first_bound_ = s.interval > 0 ? 1 : 0;
    if (first_bound_ != 0 && (w.nbounds == 0 || w.bounds[0].at != 0)) return false;
    const std::uint64_t ri = static_cast<std::uint16_t>(d.Ri);
    unsigned items = 0;
    bool more = false;
    for (std::uint32_t b = first_bound_; b < w.nbounds; ++b) {
        const std::uint64_t i = s.interval + items;
        if ((i + 1) * ri > cap_) break;
        ++items;
        // The marker after interval i is RST(i mod 8); after a wrong one the
        // driver's reader says so.
        if (w.bounds[b].code != 0xD0 + i % 8) break;
        if (b + 1 == w.nbounds) more = true;
    }
    if (items == 0) return false;
    // Where the window ends with the scan's data (at a marker other than
    // RSTn, or at the file's end) after its last interval's marker, the
    // interval after it holds the first MCU left to the driver's reader: its
    // MCUs before that one go with the others, rather than after them on the
    // driver's reader alone, and the reader takes the scan up within it.
    const std::uint64_t last = s.interval + items;
    tail_ = more && !w.whole && last * ri < cap_ && (last + 1) * ri > cap_
                ? static_cast<std::uint32_t>(cap_ - last * ri)
                : 0;
    tail_done_.store(false);
    next_file_ = more && tail_ == 0 ? w.bounds[first_bound_ + items - 1].file : -1;
    failed_.store(items);
    crew_.run(
        items + 1 + (tail_ > 0 ? 1 : 0),
        [](void* self, unsigned q) { static_cast<Decoder*>(self)->interval_task(q); }, this);
    const unsigned done = failed_.load();
    if (done == 0) return false;
    s.interval += done;
    s.file = w.bounds[first_bound_ + done - 1].file;
    if (done == items && tail_done_.load()) within_last(w, s);
    return more && done == items && tail_ == 0;
}

// s at the end of the last interval's MCUs its job decoded: the interval's
// data begins after the marker at s.file, and each 0xFF before the end
// stands for two bytes of the file.
void Decoder::within_last(const Window& w, State& s) const {
    const std::size_t from = w.bounds[w.nbounds - 1].at, at = tail_end_.bit / 8;
    std::size_t ffs = 0;
    for (std::size_t i = from; i < at; ++i)
        ffs += w.buf[i] == 0xFF ? 1 : 0;
    s.file += static_cast<off_t>(2 + (at - from) + ffs);
    s.bit = static_cast<unsigned>(tail_end_.bit % 8);
    s.ff = at < w.size && w.buf[at] == 0xFF;
    s.mcu = tail_end_.mcu;
    std::memcpy(s.pred, tail_end_.dc, sizeof s.pred);
}

} // namespace krv::span::detail

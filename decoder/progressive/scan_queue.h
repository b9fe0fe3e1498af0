// The scans of a progressive frame decoded on the pool's workers while the
// driver reads on.  The driver only finds where each scan's entropy-coded
// bytes end (and where each piece of its restart intervals starts), copies
// the Huffman tables the scan uses, queues it and goes on with the segments
// after it, as it always reads them; a task reads its bytes itself, a
// window at a time (scan_window.h).  The tasks start in the file's order;
// a scan that shares a component with an earlier one decodes a row of that
// component's blocks only once the earlier scan has finished it (rows of
// MCUs of an interleaved scan cover that many rows of each component's
// blocks), so that no two scans touch a block at once and each block sees
// its scans in the file's order.  The restart intervals of a scan go to the
// workers in pieces, as many as there are threads.  A piece waits only for
// earlier scans, whose pieces have all started: the queue cannot lock.
//
// Where any task meets what the driver's reader would report or read in
// another way, the frame is decoded again from its first scan header by the
// driver's reader, its buffer cleared and its tables as they were, so that
// the picture and the message are those of a decode in one thread.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/state.h"
#include "decoder/parallel/pool.h"
#include "decoder/tables/tables.h"

namespace krv::coef {

struct Queued;
struct Piece;
struct Slot_copy;

class Scan_queue {
  public:
    // For the frame whose header decode d has just read: its scans go to
    // the workers where it is progressive, the decode has threads beside
    // the calling one, its kernel set decodes scans from memory and the
    // input can be read again at an offset.
    explicit Scan_queue(Decode& d);
    ~Scan_queue();
    Scan_queue(const Scan_queue&) = delete;
    Scan_queue& operator=(const Scan_queue&) = delete;

    // At the frame's first SOS marker, just read: the point a decode from
    // the start of the frame goes back to.
    void mark();
    // The scan whose header has just been read, to the coefficient buffer
    // of the frame: queued, the reader then after its bytes (1); or left to
    // the driver's reader (0), every task queued before it done.
    int push();
    // Waits for every task queued; whether any met trouble.
    bool settle();
    // After trouble: the decode back at its mark, with the buffer given
    // back, the tables and the frame's bookkeeping as they were there, and
    // nothing queued from then on (alone()).  0, or -1 after error_mem.
    std::int16_t rewind();

    // After rewind: the frame's scans are decoded by the driver's reader
    // alone, their restart intervals too, as in one thread.
    bool alone() const { return alone_; }

    // For the tasks.
    void run(Piece& p);

  private:
    struct Mark;
    void start_workers();
    // Slot `slot` of the decode's tables for part i of q: the last copy
    // made of it where the slot is unchanged, else a new one; false where
    // memory ran out.
    bool copy(Queued& q, unsigned i, int slot);
    bool take_one(std::unique_lock<std::mutex>& lock);
    void work();

    Decode& d_;
    bool on_ = false;
    bool alone_ = false;
    std::unique_ptr<Mark> mark_;
    std::vector<std::unique_ptr<Queued>> scans_; // in the file's order
    std::vector<Piece*> tasks_;                  // the scans' pieces, in order
    Queued* last_[4] = {};                       // the last scan of each component
    std::mutex m_;
    std::condition_variable changed_;
    std::size_t next_ = 0; // the first task not yet taken
    std::size_t open_ = 0; // tasks queued and not done
    bool closing_ = false; // no more tasks come until the workers end
    std::atomic<bool> trouble_{false};
    std::unique_ptr<parallel::Job> job_;
    std::unique_ptr<std::uint8_t[]> chunk_;      // the driver's reads while it finds a scan's end
    std::shared_ptr<const Slot_copy> copied_[8]; // the last copy made of each slot
};

} // namespace krv::coef

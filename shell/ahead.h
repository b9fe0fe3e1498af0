// The next picture at once: while a picture is shown, the viewer decodes the
// neighbour in the direction of travel ahead, on a thread of its own with a
// decoder of its own, so that the key that goes there finds it made.
//
// At most one picture is ahead, and at most one decode ahead runs: with the
// picture on show that is two DIBs at any time (a decode ahead that is
// dropped while it runs frees its DIB as it ends, and the next one waits for
// it).  A picture ahead is handed over only for the same file, decoded with
// the same options, from the file as it still is: one written anew,
// replaced or changed in size since it was read is read again.  A
// progressive frame whose coefficients would take more than 32 MiB (a 24 MP
// one at full size) is not decoded ahead: its key decodes it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "decoder/jpg.h"

namespace wkrv {

// What a file was when it was read: its device, inode, size and time of
// last modification.  A file changed since no longer matches.
struct FileStamp {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// The file's stamp; false where it cannot be read.
bool stamp_of(const std::string& path, FileStamp& stamp);

// One decode as the viewer asks for it: the file, the Display menu's grey
// option, the size choice and whether the picture is placed upright.
struct DecodeAsk {
    std::string path;
    std::int8_t gray = 0, size = -1, upright = 0;
    bool operator==(const DecodeAsk&) const = default;
};

// A picture decoded: its DIB (0 where the decode failed) and what the
// decoder told besides.
struct Decoded {
    win::HGLOBAL dib = 0;
    krv::Outcome outcome;
};

class DecodeAhead {
  public:
    DecodeAhead();
    ~DecodeAhead(); // waits for a decode that runs; frees what is ahead
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Decodes `ask` ahead, unless that is ahead already; whatever else is
    // ahead is dropped.
    void start(const DecodeAsk& ask);
    // The picture of `ask`, where it is the one ahead and its file is as it
    // was read: waits for its decode to end, then hands it over (the caller
    // owns its DIB, also where the decode failed: 0 and the outcome's
    // message).  Otherwise false, and whatever was ahead is dropped.
    bool take(const DecodeAsk& ask, Decoded& out);
    // Drops whatever is ahead: its DIB freed now, or as its decode ends.
    void drop();
    // Waits until no decode ahead runs (for tests, and the end).
    void settle();

  private:
    void work();
    void free_result();

    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool have_pending_ = false; // a decode asked for, to begin once the thread is free
    DecodeAsk pending_;
    bool running_ = false; // the thread decodes `current_`
    bool wanted_ = false;  // `current_` is still wanted (or done and kept)
    bool done_ = false;    // `result_` holds the decode of `current_`
    DecodeAsk current_;
    Decoded result_;
    FileStamp stamp_; // the file when the decode began and ended
    bool stamp_ok_ = false;
    krv::Decoder decoder_; // the tables of the pictures decoded ahead
    std::thread thread_;
};

} // namespace wkrv

// Where wkrv-decode writes its BMP file, so that a write that fails never
// loses what was there before.
//
// A named output is written into a new file beside it, which is renamed over
// it once the whole file is written: the old file stays whole until then.  A
// symbolic link is followed to the file it names, and that file is replaced;
// the link stays.  A file of several names (hard links) is refused: a new
// file renamed over one name would part it from the others, and writing it
// in place would lose it on a failed write.  A device or a FIFO is written
// as it is.  Standard output is written where it stands; where it is a
// regular file (also one opened for appending) a failure cuts it back to its
// old length.  An output that is the input file is refused.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace krvtool {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens the output for the decode of `input`.  False where it is refused
    // or cannot be opened: the reason is on standard error, nothing changed.
    bool open(const char* output, const char* input);
    int fd() const { return fd_; }
    // Whether the file may be written at offsets from base() (pwrite), in
    // any order: a new file, or standard output a regular file standing at
    // its end.  Otherwise it is written in order, from where it stands.
    bool seekable() const { return seekable_; }
    off_t base() const { return base_; }
    // Once all `bytes` bytes are written: the new file put in place, or
    // standard output left standing after them.  False where that fails;
    // then abandon() still has to be called.
    bool commit(std::uint64_t bytes);
    // Nothing left of what was written: the new file removed, standard
    // output cut back to its old length.
    void abandon();

  private:
    bool open_stdout(const struct stat* input);
    bool open_named(const char* output, const struct stat* input);

    int fd_ = -1;
    bool seekable_ = false;
    bool own_fd_ = false;
    off_t base_ = 0;
    off_t cut_to_ = -1;         // the length standard output is cut back to; -1: none
    std::string target_, temp_; // the file replaced and the new one; temp_ empty: none
};

} // namespace krvtool

// Where wkrv-decode writes its BMP file (tools/output_file.h).
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace krvtool {
namespace {

// Links are followed at most this many times, as the system itself does.
constexpr int kMaxLinks = 40;

void refuse(const char* name, const char* why) {
    std::fprintf(stderr, "wkrv-decode: can't write %s: %s\n", name, why);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file that `path` names once its symbolic links are followed: a link
// whose text is relative is read from the link's own folder.  False, with
// errno, where a link cannot be read or the links go on too long.
bool follow_links(std::string& path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
        if (!S_ISLNK(st.st_mode)) return true;
        std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) >= text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        text.resize(static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (text[0] != '/' && slash != std::string::npos) text = path.substr(0, slash + 1) + text;
        path = text;
    }
    errno = ELOOP;
    return false;
}

} // namespace

OutputFile::~OutputFile() {
    if (own_fd_) ::close(fd_);
}

bool OutputFile::open(const char* output, const char* input) {
    // An input that cannot be read fails in the decode, with its message.
    struct stat in;
    const struct stat* const input_file = stat(input, &in) == 0 ? &in : nullptr;
    if (std::strcmp(output, "-") == 0) return open_stdout(input_file);
    return open_named(output, input_file);
}

bool OutputFile::open_stdout(const struct stat* input) {
    struct stat st;
    fd_ = STDOUT_FILENO;
    if (fstat(fd_, &st) != 0) {
        refuse("-", std::strerror(errno));
        return false;
    }
    if (input != nullptr && same_file(st, *input)) {
        refuse("-", "standard output is the input file");
        return false;
    }
    if (!S_ISREG(st.st_mode)) return true; // a pipe or a device: written in order
    const int flags = fcntl(fd_, F_GETFL);
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (flags < 0 || at < 0) return true;
    // Appending or not, whatever the BMP adds to the file is taken away on
    // a failure.  Where standard output stands inside the file, the bytes
    // it writes over cannot be given back; that is how it was opened.
    cut_to_ = st.st_size;
    seekable_ = (flags & O_APPEND) == 0 && at >= st.st_size;
    base_ = at;
    return true;
}

bool OutputFile::open_named(const char* output, const struct stat* input) {
    target_ = output;
    if (!follow_links(target_)) {
        refuse(output, std::strerror(errno));
        return false;
    }
    struct stat st;
    mode_t mode;
    if (lstat(target_.c_str(), &st) == 0) {
        if (input != nullptr && same_file(st, *input)) {
            refuse(output, "it is the input file");
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a FIFO takes the bytes in order; there is nothing
            // to replace.  (A folder cannot be opened for writing.)
            fd_ = ::open(target_.c_str(), O_WRONLY);
            if (fd_ < 0) {
                refuse(output, std::strerror(errno));
                return false;
            }
            own_fd_ = true;
            return true;
        }
        if (st.st_nlink > 1) {
            // A new file renamed over one name would part it from the
            // others; written in place, a failed write would lose it.
            refuse(output, "it has other names (hard links); remove it first or write to "
                           "another name");
            return false;
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        refuse(output, std::strerror(errno));
        return false;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    temp_ = target_ + ".XXXXXX";
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
        temp_.clear();
        refuse(output, "no new file can be made beside it");
        return false;
    }
    own_fd_ = true;
    seekable_ = true;
    fchmod(fd_, mode);
    return true;
}

bool OutputFile::commit(std::uint64_t bytes) {
    if (!temp_.empty()) {
        own_fd_ = false;
        if (::close(fd_) != 0) return false;
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
        temp_.clear();
        return true;
    }
    if (seekable_) return lseek(fd_, base_ + static_cast<off_t>(bytes), SEEK_SET) >= 0;
    return true;
}

void OutputFile::abandon() {
    if (!temp_.empty()) {
        if (own_fd_) ::close(fd_);
        own_fd_ = false;
        ::unlink(temp_.c_str());
        temp_.clear();
    } else if (cut_to_ >= 0) {
        struct stat st;
        if (fstat(fd_, &st) == 0 && st.st_size > cut_to_ && ftruncate(fd_, cut_to_) == 0 &&
            seekable_)
            lseek(fd_, base_, SEEK_SET);
    }
}

} // namespace krvtool

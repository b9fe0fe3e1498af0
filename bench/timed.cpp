// wkrv-timed OUTFILE COMMAND [ARG ...]
//
// Runs COMMAND once with its standard output going to OUTFILE (removed
// first, so that the system's truncation of a large old file is not timed)
// and prints "NANOSECONDS PEAK_KIB": the wall time from just before the
// fork to the child's reaping on the monotonic clock, and the child's
// largest resident set.  compare.sh times both decoders through it, so that
// neither pays for a shell's clock reads or a separate time program: on a
// file decoded in a few milliseconds those cost as much as the decode.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: wkrv-timed OUTFILE COMMAND [ARG ...]\n");
        return 2;
    }
    if (unlink(argv[1]) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "wkrv-timed: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "wkrv-timed: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const long long start = now_ns();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("wkrv-timed: fork");
        return 2;
    }
    if (child == 0) {
        if (dup2(out, STDOUT_FILENO) < 0) _exit(127);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "wkrv-timed: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage use{};
    while (wait4(child, &status, 0, &use) < 0)
        if (errno != EINTR) {
            std::perror("wkrv-timed: wait4");
            return 2;
        }
    const long long end = now_ns();
    close(out);
    std::printf("%lld %ld\n", end - start, use.ru_maxrss);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "wkrv-timed: %s ended by signal %d\n", argv[2], WTERMSIG(status));
    return 2;
}

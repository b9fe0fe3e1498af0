// wkrv-peak-rss FILE COMMAND: runs the shell command and writes the peak
// resident memory of its processes, in KiB, to FILE; exits as the command
// does.  A process forked from a large one keeps that one's resident size as
// its peak (the peak counts from the fork, not from the exec), so a test
// that measures a command's memory starts it from this small program.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", argv[2], static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return 2;
    std::FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) return 2;
    std::fprintf(f, "%ld\n", ru.ru_maxrss);
    std::fclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 2;
}

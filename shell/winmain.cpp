// The program's entry: called by the window layer's main() with the program's
// instance and its command line.
//
//   wkrv [FILE]       opens FILE as File > Open would, then runs as usual
//   wkrv --help       the usage line and the keys on standard output, status 0
//   wkrv --version    the version on standard output, status 0
//
// Any other option, or more than one file, gives the usage line on standard
// error and status 2.  Neither --help nor --version needs a display.
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/jpg.h"
#include "platform/windows.h"
#include "shell/wkrv.h"

namespace {

constexpr const char kUsage[] = "usage: wkrv [FILE.jpg]\n";
constexpr const char kVersion[] = "wkrv (WinKRV) 1.0\n";
constexpr const char kKeys[] =
    "\n"
    "keys:\n"
    "  Space, n                the next picture of the folder\n"
    "  BackSpace, p            the previous picture of the folder\n"
    "  -  +                    zoom out, in (1/8, 1/4, 1/2, 1, 2, 4)\n"
    "  =                       the size that the Display menu gives\n"
    "  F11, f                  fullscreen, and back; Escape leaves it\n"
    "  arrows, Page Up/Down    scroll (with Ctrl, the Page keys sideways)\n"
    "  Alt and a letter, F10   the menus (Alt alone: the first menu)\n"
    "  Alt+F4                  close the window\n";

// The command line's arguments, split as Windows splits one: blanks part
// them, double quotes group, \" is a quote, and backslashes are literal
// except just before a quote.
std::vector<std::string> split_command_line(const char* line) {
    std::vector<std::string> args;
    const char* p = line != nullptr ? line : "";
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0) return args;
        std::string arg;
        bool quoted = false;
        for (; *p != 0 && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            std::size_t slashes = 0;
            while (p[slashes] == '\\')
                ++slashes;
            if (p[slashes] == '"') {
                arg.append(slashes / 2, '\\');
                p += slashes;
                if (slashes % 2 == 1)
                    arg += '"';
                else
                    quoted = !quoted;
            } else if (slashes > 0) {
                arg.append(slashes, '\\');
                p += slashes - 1;
            } else {
                arg += *p;
            }
        }
        args.push_back(arg);
    }
}

} // namespace

int WINMAIN(win::HINSTANCE hInstance, win::HINSTANCE hPrevInstance, const char* lpszCmdLine,
            int cmdShow) {
    const std::vector<std::string> args = split_command_line(lpszCmdLine);
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(kUsage, stdout);
        std::fputs(kKeys, stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::fputs(kVersion, stdout);
        return 0;
    }
    if (args.size() > 1 || (args.size() == 1 && (args[0].empty() || args[0][0] == '-'))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A wrong WKRV_KERNELS or WKRV_THREADS is said on standard error, and
    // the viewer goes on with the automatic choice.
    krv::Choose_kernels();
    // A program without its window has nothing to show: it ends at once,
    // with a failure status rather than the 0 of a normal end.
    win::HWND hwnd = wkrv::InitInstance(hInstance, hPrevInstance, cmdShow);
    if (hwnd == nullptr) return 1;
    if (!args.empty()) wkrv::OpenNamedFile(hwnd, args[0].c_str());
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0)) {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
    }
    return 0;
}

// The program's entry: picks the display backend and runs WINMAIN.
//
// The real window (FLTK on X11) is the default; WKRV_BACKEND=headless runs the
// program without a display, as the tests do.
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
    using namespace win::detail;
    const char* mode = std::getenv("WKRV_BACKEND");
    bool headless = mode != nullptr && std::strcmp(mode, "headless") == 0;
#ifdef WKRV_HAVE_FLTK
    if (!headless) {
        std::string error;
        auto b = make_fltk_backend(&error);
        if (!b) {
            std::fprintf(stderr, "wkrv: %s\n", error.c_str());
            return 1;
        }
        set_backend(std::move(b));
    }
#else
    headless = true;
#endif
    if (headless) win::headless::init();
    return WINMAIN(win::headless::program_instance(), nullptr, "", win::SW_SHOWNORMAL);
}

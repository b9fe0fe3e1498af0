// The program's entry: called by the window layer's main() with the program's
// instance.  The command line is not looked at.
#include "platform/windows.h"
#include "shell/wkrv.h"

int WINMAIN(win::HINSTANCE hInstance, win::HINSTANCE hPrevInstance, const char*, int cmdShow) {
    // A program without its window has nothing to show: it ends at once,
    // with a failure status rather than the 0 of a normal end.
    if (wkrv::InitInstance(hInstance, hPrevInstance, cmdShow) == nullptr) return 1;
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0)) {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
    }
    return 0;
}

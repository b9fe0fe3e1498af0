// The viewer's main window: its window procedure, the About box procedure and
// the palette made from a picture's colour table.  WINMAIN is declared by
// platform/windows.h.
#pragma once
#include "platform/windows.h"

// The menu's command ids (menu resource 1).
enum : win::UINT {
    IDM_OPEN = 101,
    IDM_REDRAW = 102,
    IDM_EXIT = 103,
    IDM_GRAY = 201,
    IDM_HALF = 202,
    IDM_FULL = 203,
    IDM_AUTO = 204,
    IDM_ABOUT = 301,
};

win::LRESULT WNDPROC(win::HWND hwnd, win::UINT mMsg, win::WPARAM wParam, win::LPARAM lParam);
win::BOOL ABOUTDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
// A logical palette of the entries of the DIB's colour table; 0 if no memory.
win::HPALETTE MAKEDIBPALETTE(const win::BITMAPINFOHEADER* lpInfo);

namespace wkrv {

// The steps of WINMAIN before its message loop: registers the resources and
// (for the first instance) the window class, creates and shows the main window.
// Returns the window, 0 if it could not be created.
win::HWND InitInstance(win::HINSTANCE hInstance, win::HINSTANCE hPrevInstance, int cmdShow);

// Opens a file named on the command line as File > Open would have chosen it:
// its full path becomes the current file, its folder the one the next File
// Open dialog starts in, and Redraw shows it.
void OpenNamedFile(win::HWND hwnd, const char* name);

} // namespace wkrv

// The picture on show and its view, which the window procedure (wkrv.cpp)
// and the viewer's keys (keys.cpp) share (internal to the shell).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/windows.h"

namespace wkrv::view {

// File names hold any path that Linux allows (PATH_MAX, with its terminating
// zero), not just the 80 characters of the old platform's longest path.
constexpr std::size_t kMaxPath = 4096;

extern win::HGLOBAL hDib;          // the picture shown, owned here; 0 = none
extern char achOpenFile[kMaxPath]; // the current file, a full path; empty at start
extern std::int16_t XX, YY;        // size of the picture last painted or fitted
extern int zoom_step;              // the zoom step of the picture shown
extern std::int16_t enlarge;       // how many times painting repeats each pixel
extern bool user_zoomed;           // the step was chosen with - or +, not by Redraw
extern bool reduced_to_fit;        // fullscreen reduced the picture to fit the screen

// Shows the current file as Redraw does: with the Display menu's size (step
// -1) or at a zoom step; and fits the window to the picture shown.
void show_current(win::HWND hwnd, int step);
void fit_window(win::HWND hwnd);
// The size of the picture as decoded last, times the enlargement.
void decoded_size(long& width, long& height);
// In fullscreen, shows a picture larger than the screen reduced; true if so.
bool reduce_to_screen(win::HWND hwnd);

// After a step (1 the next, -1 the previous picture), the neighbour in the
// same direction decoded ahead, as Redraw would show it.
void decode_ahead(int step);

// Runs the key's command (WM_CHAR or WM_KEYDOWN); false for a key without one.
bool run_key(win::HWND hwnd, win::UINT message, win::WPARAM key);
// Opens the first JPEG file of a drop as File > Open would.
void open_dropped(win::HWND hwnd, win::HDROP drop);
// The black around the picture in fullscreen.
void erase_black(win::HWND hwnd, win::HDC hdc);

} // namespace wkrv::view

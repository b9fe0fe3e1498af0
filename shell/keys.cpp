// The viewer's keys beyond the menus: the folder's next and previous
// pictures, zoom and fullscreen; and files dropped on the window.
#include <cstdio>
#include <string>

#include "platform/windows.h"
#include "shell/browse.h"
#include "shell/view.h"
#include "shell/wkrv.h"
#include "shell/zoom.h"

namespace wkrv::view {

// In fullscreen a picture larger than the screen is shown at the largest
// reduction that fits (or the smallest there is), unless the user zoomed;
// true if it was shown so.
bool reduce_to_screen(win::HWND hwnd) {
    if (!win::IsWindowFullscreen(hwnd) || user_zoomed) return false;
    win::RECT rc;
    win::GetClientRect(hwnd, &rc);
    long w = 0, h = 0;
    decoded_size(w, h);
    int step = zoom_step;
    while (w > rc.right || h > rc.bottom) {
        const int to = wkrv::next_zoom(step, -1, w, h, 32767);
        if (to < 0) break;
        w = wkrv::zoom_side(w, step, to);
        h = wkrv::zoom_side(h, step, to);
        step = to;
    }
    if (step == zoom_step) return false;
    reduced_to_fit = true;
    show_current(hwnd, step);
    return true;
}

} // namespace wkrv::view

namespace {

using namespace wkrv::view;

// ---- the keys beyond the menus'

// The next (step 1) or previous (-1) picture of the current file's folder,
// shown as Redraw shows it; at the end nothing changes.
void browse(win::HWND hwnd, int step) {
    if (achOpenFile[0] == '\0') return;
    const std::string next = wkrv::neighbour_picture(achOpenFile, step);
    if (next.empty() || next.size() >= sizeof achOpenFile) return;
    std::snprintf(achOpenFile, sizeof achOpenFile, "%s", next.c_str());
    win::SendMessage(hwnd, win::WM_COMMAND, IDM_REDRAW, 0);
    // Shown: the next one in the direction of travel is decoded meanwhile.
    decode_ahead(step);
}

// One zoom step smaller (-1) or larger (1), while the sides fit the
// window's 16-bit arithmetic.
void zoom(win::HWND hwnd, int dir) {
    if (hDib == 0) return;
    const int to = wkrv::next_zoom(zoom_step, dir, XX, YY, 32767);
    if (to < 0) return;
    user_zoomed = true;
    show_current(hwnd, to);
}

// Fullscreen: the window covers the screen; leaving gives it back its
// place, and the picture the size that Redraw gave it.
void enter_fullscreen(win::HWND hwnd) {
    reduced_to_fit = false;
    win::SetWindowFullscreen(hwnd, win::TRUE);
    if (hDib != 0 && !reduce_to_screen(hwnd)) fit_window(hwnd);
}
void leave_fullscreen(win::HWND hwnd) {
    if (!win::IsWindowFullscreen(hwnd)) return;
    win::SetWindowFullscreen(hwnd, win::FALSE);
    if (hDib == 0) return;
    if (reduced_to_fit && !user_zoomed)
        show_current(hwnd, -1);
    else
        fit_window(hwnd);
}
void toggle_fullscreen(win::HWND hwnd) {
    if (win::IsWindowFullscreen(hwnd))
        leave_fullscreen(hwnd);
    else
        enter_fullscreen(hwnd);
}

void next_picture(win::HWND hwnd) {
    browse(hwnd, 1);
}
void previous_picture(win::HWND hwnd) {
    browse(hwnd, -1);
}
void zoom_out(win::HWND hwnd) {
    zoom(hwnd, -1);
}
void zoom_in(win::HWND hwnd) {
    zoom(hwnd, 1);
}
void zoom_reset(win::HWND hwnd) {
    if (hDib != 0) show_current(hwnd, -1);
}

struct KeyCommand {
    win::UINT message; // WM_CHAR or WM_KEYDOWN
    win::WPARAM key;   // the character or the virtual key
    void (*run)(win::HWND);
};
constexpr KeyCommand kKeys[] = {
    {win::WM_CHAR, ' ', next_picture},
    {win::WM_CHAR, 'n', next_picture},
    {win::WM_KEYDOWN, win::VK_BACK, previous_picture},
    {win::WM_CHAR, 'p', previous_picture},
    {win::WM_CHAR, '-', zoom_out},
    {win::WM_CHAR, '+', zoom_in},
    {win::WM_CHAR, '=', zoom_reset},
    {win::WM_KEYDOWN, win::VK_F11, toggle_fullscreen},
    {win::WM_CHAR, 'f', toggle_fullscreen},
    {win::WM_KEYDOWN, win::VK_ESCAPE, leave_fullscreen},
};

// A JPEG file dropped on the window opens as File > Open would open it; a
// drop of other files leaves the picture as it is.
} // namespace

void wkrv::view::open_dropped(win::HWND hwnd, win::HDROP drop) {
    const win::UINT n = win::DragQueryFile(drop, 0xFFFF, nullptr, 0);
    char path[kMaxPath];
    for (win::UINT i = 0; i < n; ++i) {
        const win::UINT len = win::DragQueryFile(drop, i, nullptr, 0);
        if (len == 0 || len >= sizeof path) continue;
        win::DragQueryFile(drop, i, path, sizeof path);
        if (!wkrv::is_jpeg_name(path)) continue;
        win::DragFinish(drop);
        wkrv::OpenNamedFile(hwnd, path);
        return;
    }
    win::DragFinish(drop);
}

void wkrv::view::erase_black(win::HWND hwnd, win::HDC hdc) {
    win::RECT rc;
    win::GetClientRect(hwnd, &rc);
    win::FillRect(hdc, &rc, static_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
}

// Runs the key's command; false for a key without one.

bool wkrv::view::run_key(win::HWND hwnd, win::UINT message, win::WPARAM key) {
    for (const KeyCommand& k : kKeys)
        if (k.message == message && k.key == key) {
            k.run(hwnd);
            return true;
        }
    return false;
}

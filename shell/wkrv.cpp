// The viewer's shell: the main window, which shows the current picture at its
// natural size and scrolls over it, and the menu commands that choose, decode
// and show a file.  The picture is the decoder's 8-bit DIB; it is painted
// through a logical palette made from its own colour table.
#include "shell/wkrv.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoder/jpg.h"
#include "dib/dib.h"
#include "platform/windows.h"
#include "shell/ahead.h"
#include "shell/browse.h"
#include "shell/resources.h"
#include "shell/view.h"
#include "shell/zoom.h"

namespace wkrv::view {

int16_t XX, YY;             // size of the picture last painted or fitted
win::HGLOBAL hDib;          // the picture shown, owned here; 0 = none
char achOpenFile[kMaxPath]; // the current file, a full path; empty at start
int zoom_step = wkrv::kZoomNatural;
int16_t enlarge = 1;
bool user_zoomed;    // the step was chosen with - or +, not by Redraw
bool reduced_to_fit; // fullscreen reduced the picture to fit the screen

} // namespace wkrv::view

namespace {

using namespace wkrv::view;

using std::int16_t;
using std::int8_t;

constexpr const char achAppName[] = "WinKRV";
constexpr const char achWndClass[] = "WinKRV:MAIN";

// ---- window state (signed 16-bit, as the fit and the scroll arithmetic rely on)
int16_t xScrollMin, yScrollMin;
int16_t xScrollMax, yScrollMax;
int16_t xScrollCurrent, yScrollCurrent;
int16_t xScrollPage, yScrollPage;
int16_t nMaxWidth, nMaxHeight; // largest window size for a fit: the screen less 75
win::HINSTANCE hInstance;
win::DLGPROC lpfnAboutDlgProc;

// ---- the picture and its palette, and the menu
krv::Decoder decoder;          // its tables stay in force from one picture to the next
win::HPALETTE hPalette;        // made from the picture at the last paint; 0 = none
win::HPALETTE holdpal;         // what selecting hPalette replaced
win::BITMAPINFOHEADER* lpbmih; // the picture's header while it is locked
win::HMENU hmenuMain;

// ---- the commands' state
char achOldFile[kMaxPath];       // achOpenFile while the File Open dialog is up
int8_t grey;                     // "Gray only"
int8_t half;                     // the fixed size chosen last: 1 half, 0 full
int8_t auto_half;                // "Auto": the decoder chooses the size
char whatsup[2 * kMaxPath + 64]; // the window title (room for both parts of the name)
constexpr const char* fmt_name[4] = {" Y ", "422", "411", "444"};

// ---- the view: the zoom step of the picture shown, and how many times
// painting repeats each of its pixels

// The state of a newly started program.
void start_state() {
    hDib = 0;
    hPalette = 0;
    holdpal = 0;
    lpbmih = nullptr;
    achOpenFile[0] = '\0';
    achOldFile[0] = '\0';
    grey = 0;
    half = 0;
    auto_half = 1;
}

int metric(int index) {
    return win::GetSystemMetrics(index);
}

// Frees the picture and the palette, each once: after this nothing is held.
void release_picture(win::HWND hwnd) {
    if (hDib != 0) {
        win::GlobalFree(hDib);
        hDib = 0;
    }
    if (hPalette != nullptr) {
        win::HDC hdc = win::GetDC(hwnd);
        win::SelectPalette(hdc, holdpal, win::FALSE);
        win::DeleteObject(hPalette);
        win::ReleaseDC(hwnd, hdc);
        hPalette = nullptr;
    }
}

void on_create(win::HWND hwnd, win::LPARAM lParam) {
    XX = YY = 0;
    xScrollMin = yScrollMin = 0;
    xScrollMax = yScrollMax = 0;
    xScrollCurrent = yScrollCurrent = 0;
    xScrollPage = yScrollPage = 0;
    nMaxHeight = static_cast<int16_t>(metric(win::SM_CYSCREEN) - 75);
    nMaxWidth = static_cast<int16_t>(metric(win::SM_CXSCREEN) - 75);
    win::SetScrollRange(hwnd, win::SB_VERT, 0, 0, win::FALSE);
    win::SetScrollRange(hwnd, win::SB_HORZ, 0, 0, win::FALSE);
    hInstance = reinterpret_cast<const win::CREATESTRUCT*>(lParam)->hInstance;
    lpfnAboutDlgProc = win::MakeProcInstance(ABOUTDLGPROC, hInstance);
}

// The scroll ranges follow the client size; the positions stay inside them.
void on_size(win::HWND hwnd, win::LPARAM lParam) {
    const auto cx = static_cast<int16_t>(win::LOWORD(lParam));
    const auto cy = static_cast<int16_t>(win::HIWORD(lParam));
    auto dy = static_cast<int16_t>(YY - cy);
    auto dx = static_cast<int16_t>(XX - cx);
    // The client size is less the bars that show.  A picture that fits the
    // area without them needs none: the bars that a size reported on the
    // way (a window manager's, before the final one) made show go again.
    const int16_t wide =
        static_cast<int16_t>(cx + (yScrollMax > 0 ? metric(win::SM_CXVSCROLL) : 0));
    const int16_t high =
        static_cast<int16_t>(cy + (xScrollMax > 0 ? metric(win::SM_CYHSCROLL) : 0));
    if (XX <= wide && YY <= high) dx = dy = 0;
    yScrollMax = dy > 0 ? dy : int16_t{0};
    xScrollMax = dx > 0 ? dx : int16_t{0};
    win::SetScrollRange(hwnd, win::SB_VERT, yScrollMin, yScrollMax, win::FALSE);
    win::SetScrollRange(hwnd, win::SB_HORZ, xScrollMin, xScrollMax, win::FALSE);
    if (yScrollMax < yScrollCurrent) yScrollCurrent = yScrollMax;
    if (xScrollMax < xScrollCurrent) xScrollCurrent = xScrollMax;
    win::SetScrollPos(hwnd, win::SB_VERT, yScrollCurrent, win::TRUE);
    win::SetScrollPos(hwnd, win::SB_HORZ, xScrollCurrent, win::TRUE);
    yScrollPage = static_cast<int16_t>(cy / 5);
    xScrollPage = static_cast<int16_t>(cx / 5);
}

// Where the picture's top-left corner goes: the client area's, or in
// fullscreen the place that centres a picture smaller than the screen.
win::POINT picture_origin(win::HWND hwnd) {
    if (!win::IsWindowFullscreen(hwnd)) return {0, 0};
    win::RECT rc;
    win::GetClientRect(hwnd, &rc);
    return {rc.right > XX ? (rc.right - XX) / 2 : 0, rc.bottom > YY ? (rc.bottom - YY) / 2 : 0};
}

// The whole picture goes to SetDIBitsToDevice at every paint, through a
// palette rebuilt from its colour table; the system clips it to the update.
void on_paint(win::HWND hwnd) {
    win::PAINTSTRUCT ps;
    win::HDC hdc = win::BeginPaint(hwnd, &ps);
    if (hDib != 0) {
        lpbmih = static_cast<win::BITMAPINFOHEADER*>(win::GlobalLock(hDib));
        if (hPalette != nullptr) {
            win::SelectPalette(hdc, holdpal, win::FALSE);
            win::DeleteObject(hPalette);
        }
        hPalette = MAKEDIBPALETTE(lpbmih);
        // Without memory for a palette the picture is still drawn, through
        // whatever palette the DC has.
        if (hPalette != nullptr) {
            holdpal = win::SelectPalette(hdc, hPalette, win::FALSE);
            win::RealizePalette(hdc);
        }
        const win::BITMAPINFOHEADER head = win::load_header(lpbmih);
        XX = static_cast<int16_t>(head.biWidth * enlarge);
        YY = static_cast<int16_t>(head.biHeight * enlarge);
        const std::uint8_t* bits = krv::DibXY(lpbmih, 0, 0);
        const win::POINT o = picture_origin(hwnd);
        if (enlarge == 1)
            win::SetDIBitsToDevice(hdc, o.x - xScrollCurrent, o.y - yScrollCurrent, XX, YY, 0, 0, 0,
                                   static_cast<win::UINT>(YY), bits, lpbmih, win::DIB_RGB_COLORS);
        else
            win::StretchDIBits(hdc, o.x - xScrollCurrent, o.y - yScrollCurrent, XX, YY, 0, 0,
                               head.biWidth, head.biHeight, bits, lpbmih, win::DIB_RGB_COLORS,
                               win::SRCCOPY);
        win::GlobalUnlock(hDib);
        lpbmih = nullptr;
    }
    win::EndPaint(hwnd, &ps);
}

void on_scroll(win::HWND hwnd, int bar, win::WPARAM code, win::LPARAM lParam) {
    const bool horz = bar == win::SB_HORZ;
    int16_t& current = horz ? xScrollCurrent : yScrollCurrent;
    const int16_t page = horz ? xScrollPage : yScrollPage;
    const int16_t max = horz ? xScrollMax : yScrollMax;

    int16_t pos;
    switch (code) {
    case win::SB_LINEUP:
        pos = static_cast<int16_t>(current - 1);
        break;
    case win::SB_LINEDOWN:
        pos = static_cast<int16_t>(current + 1);
        break;
    case win::SB_PAGEUP:
        pos = static_cast<int16_t>(current - page);
        break;
    case win::SB_PAGEDOWN:
        pos = static_cast<int16_t>(current + page);
        break;
    case win::SB_THUMBPOSITION:
        pos = static_cast<int16_t>(win::LOWORD(lParam));
        break;
    default:
        pos = current;
        break; // dragging, SB_TOP, SB_BOTTOM, SB_ENDSCROLL
    }
    if (pos < 0) pos = 0;
    if (pos > max) pos = max;
    if (pos == current) return;

    const int shift = static_cast<int16_t>(current - pos);
    if (horz)
        win::ScrollWindow(hwnd, shift, 0, nullptr, nullptr);
    else
        win::ScrollWindow(hwnd, 0, shift, nullptr, nullptr);
    current = pos;
    win::SetScrollPos(hwnd, bar, current, win::TRUE);
}

// ---- menu commands

void cmd_open(win::HWND hwnd) {
    std::strcpy(achOldFile, achOpenFile);
    win::OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    // The description names *.jpg; the list also takes the other endings of
    // JPEG files on Linux (the dialog matches them in any letter case).  The
    // literal's own zero ends the list.
    ofn.lpstrFilter = "JPEG Files (*.jpg)\0*.jpg;*.jpeg;*.jpe;*.jfif\0";
    ofn.nFilterIndex = 1;
    achOpenFile[0] = '\0'; // the dialog starts with an empty name
    ofn.lpstrFile = achOpenFile;
    ofn.nMaxFile = sizeof achOpenFile;
    if (win::GetOpenFileName(&ofn)) {
        win::SendMessage(hwnd, win::WM_COMMAND, IDM_REDRAW, 0);
        return;
    }
    std::strcpy(achOpenFile, achOldFile); // cancelled: the previous file stays
}

// The base name with its extension, as the path spells it: the title shows
// the whole name, not a name cut to 8 and 3 characters.
void split_name(const char* path, char* fName, std::size_t nameSize, char* fExt,
                std::size_t extSize) {
    const char* base = std::strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    const char* dot = std::strrchr(base, '.');
    const std::size_t nameLen =
        dot != nullptr ? static_cast<std::size_t>(dot - base) : std::strlen(base);
    std::snprintf(fName, nameSize, "%.*s", static_cast<int>(nameLen), base);
    std::snprintf(fExt, extSize, "%s", dot != nullptr ? dot : "");
}

// In fullscreen the window stays: the ranges follow from the picture and the
// screen, and the picture is painted afresh on black.
void fit_fullscreen(win::HWND hwnd, int16_t w, int16_t h) {
    XX = w;
    YY = h;
    xScrollCurrent = yScrollCurrent = 0;
    win::RECT rc;
    win::GetClientRect(hwnd, &rc);
    on_size(hwnd,
            win::MAKELONG(static_cast<win::WORD>(rc.right), static_cast<win::WORD>(rc.bottom)));
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    win::UpdateWindow(hwnd);
}

} // namespace

void wkrv::view::decoded_size(long& width, long& height) {
    width = long{decoder.last.X} * enlarge;
    height = long{decoder.last.Y} * enlarge;
}

void wkrv::view::fit_window(win::HWND hwnd) {
    lpbmih = static_cast<win::BITMAPINFOHEADER*>(win::GlobalLock(hDib));
    const win::BITMAPINFOHEADER head = win::load_header(lpbmih);
    const auto w = static_cast<int16_t>(head.biWidth * enlarge);
    const auto h = static_cast<int16_t>(head.biHeight * enlarge);
    auto Wx = static_cast<int16_t>(w + 2 * metric(win::SM_CXFRAME));
    auto Wy = static_cast<int16_t>(h + metric(win::SM_CYMENU) + metric(win::SM_CYCAPTION) +
                                   2 * metric(win::SM_CYFRAME));
    if (win::IsWindowFullscreen(hwnd)) {
        win::GlobalUnlock(hDib);
        lpbmih = nullptr;
        fit_fullscreen(hwnd, w, h);
        return;
    }
    int8_t Outsidex = 0;
    int8_t Outsidey = 0;
    if (Wx > nMaxWidth) {
        Wx = nMaxWidth;
        Outsidex = 1;
    }
    if (Wy > nMaxHeight) {
        Wy = nMaxHeight;
        Outsidey = 1;
    }
    // Room for the scroll bars; the sums are not clamped again.
    if (Outsidey) Wx = static_cast<int16_t>(Wx + metric(win::SM_CXVSCROLL));
    if (Outsidex) Wy = static_cast<int16_t>(Wy + metric(win::SM_CYHSCROLL));
    XX = w;
    YY = h;
    xScrollCurrent = yScrollCurrent = 0;
    win::SetScrollPos(hwnd, win::SB_VERT, 0, win::TRUE);
    win::SetScrollPos(hwnd, win::SB_HORZ, 0, win::TRUE);
    win::GlobalUnlock(hDib);
    lpbmih = nullptr;

    win::RECT rc;
    win::GetWindowRect(hwnd, &rc);
    win::MoveWindow(hwnd, rc.left, rc.top, Wx, Wy, win::TRUE); // WM_SIZE sets the ranges
    if (!Outsidex) win::SetScrollRange(hwnd, win::SB_HORZ, 0, 0, win::TRUE);
    if (!Outsidey) win::SetScrollRange(hwnd, win::SB_VERT, 0, 0, win::TRUE);
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    win::UpdateWindow(hwnd);
}

namespace {

// The decode ahead of the next picture in the direction of travel.
wkrv::DecodeAhead& ahead() {
    static wkrv::DecodeAhead a;
    return a;
}

// How the picture at path is decoded with the Display menu's grey option
// and the size choice: upright, as the camera held it.
wkrv::DecodeAsk ask_for(const char* path, int8_t size) {
    return {path, grey, size, 1};
}

// Decodes the picture at path with the Display menu's grey option and the
// size choice: the one place where the shell calls the decoder.  The
// picture decoded ahead where it is the one.
win::HGLOBAL decode_picture(const char* path, int8_t size) {
    wkrv::Decoded got;
    if (ahead().take(ask_for(path, size), got)) {
        decoder.last = got.outcome;
        return got.dib;
    }
    return krv::djpeg(decoder, path, grey, size, 1);
}

// The size choice of Redraw.
int8_t redraw_size() {
    return auto_half ? static_cast<int8_t>(255) : half;
}

// "WinKRV <name.jpg WxH layout>", the size as shown, and the scale.
void set_title(win::HWND hwnd) {
    char fName[kMaxPath];
    char fExt[kMaxPath];
    split_name(achOpenFile, fName, sizeof fName, fExt, sizeof fExt);
    std::snprintf(whatsup, sizeof whatsup, "%s <%s%s %dx%d %s>", achAppName, fName, fExt,
                  decoder.last.X * enlarge, decoder.last.Y * enlarge,
                  fmt_name[decoder.last.video_format]);
    const wkrv::ZoomStep& z = wkrv::kZoomSteps[zoom_step];
    char scale[32] = "";
    if (decoder.last.half_size == 1)
        std::snprintf(scale, sizeof scale, " shrinked 2x");
    else if (z.reduce > 1)
        std::snprintf(scale, sizeof scale, " shrinked %dx", z.reduce);
    else if (z.enlarge > 1)
        std::snprintf(scale, sizeof scale, " zoomed %dx", z.enlarge);
    std::strncat(whatsup, scale, sizeof whatsup - std::strlen(whatsup) - 1);
    win::SetWindowText(hwnd, whatsup);
}

// Shows the current file as Redraw does: with the Display menu's size
// (step -1) or at a zoom step.
} // namespace

void wkrv::view::show_current(win::HWND hwnd, int step) {
    if (hDib != 0) {
        win::GlobalFree(hDib);
        hDib = 0;
    }
    const int8_t size = step >= 0 ? wkrv::kZoomSteps[step].decode : redraw_size();
    win::HCURSOR hcurSave = win::SetCursor(win::LoadCursor(nullptr, win::IDC_WAIT));
    hDib = decode_picture(achOpenFile, size);
    win::SetCursor(hcurSave);
    if (hDib == 0) {
        // The previous picture is gone; the window keeps its size and title.
        // The palette made from that picture goes with it, so that a failed
        // decode leaves nothing of the old picture behind.
        release_picture(hwnd);
        win::MessageBox(hwnd, decoder.message(), achAppName, win::MB_OK);
        return;
    }
    zoom_step = step >= 0 ? step : decoder.last.half_size ? wkrv::kZoomHalf : wkrv::kZoomNatural;
    enlarge = static_cast<int16_t>(wkrv::kZoomSteps[zoom_step].enlarge);
    if (step < 0) user_zoomed = false;
    if (reduce_to_screen(hwnd)) return;
    set_title(hwnd);
    fit_window(hwnd);
}

void wkrv::view::decode_ahead(int step) {
    if (achOpenFile[0] == '\0') return;
    const std::string next = wkrv::neighbour_picture(achOpenFile, step);
    if (next.empty()) return;
    ahead().start(ask_for(next.c_str(), redraw_size()));
}

namespace {

void cmd_redraw(win::HWND hwnd) {
    show_current(hwnd, -1);
}

void check(win::UINT id, bool on) {
    win::CheckMenuItem(hmenuMain, id, on ? win::MF_CHECKED : win::MF_UNCHECKED);
}

void on_command(win::HWND hwnd, win::WPARAM id) {
    switch (id) {
    case IDM_OPEN:
        cmd_open(hwnd);
        break;
    case IDM_REDRAW:
        cmd_redraw(hwnd);
        break;
    case IDM_EXIT:
        release_picture(hwnd);
        win::SendMessage(hwnd, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
        break;
    case IDM_GRAY:
        check(IDM_GRAY, !grey);
        grey = grey ? 0 : 1;
        break;
    case IDM_HALF:
        check(IDM_HALF, true);
        if (half == 0) check(IDM_FULL, false);
        if (auto_half) check(IDM_AUTO, false);
        half = 1;
        auto_half = 0;
        break;
    case IDM_FULL:
        check(IDM_FULL, true);
        if (half) check(IDM_HALF, false);
        if (auto_half) check(IDM_AUTO, false);
        half = 0;
        auto_half = 0;
        break;
    case IDM_AUTO:
        if (auto_half == 0) check(IDM_AUTO, true);
        check(half == 0 ? IDM_FULL : IDM_HALF, false);
        auto_half = 1;
        break;
    case IDM_ABOUT:
        win::DialogBox(hInstance, "AboutKRV", hwnd, lpfnAboutDlgProc);
        break;
    default:
        break;
    }
}

} // namespace

win::LRESULT WNDPROC(win::HWND hwnd, win::UINT mMsg, win::WPARAM wParam, win::LPARAM lParam) {
    switch (mMsg) {
    case win::WM_CREATE:
        on_create(hwnd, lParam);
        return 0;
    case win::WM_SIZE:
        if (!win::IsIconic(hwnd)) on_size(hwnd, lParam);
        return 0;
    case win::WM_PAINT:
        on_paint(hwnd);
        return 0;
    case win::WM_SETFOCUS:
        // The next paint realises the picture's palette again.
        win::InvalidateRect(hwnd, nullptr, win::FALSE);
        return 0;
    case win::WM_PALETTECHANGED:
        if (reinterpret_cast<win::HWND>(wParam) != hwnd)
            win::InvalidateRect(hwnd, nullptr, win::FALSE);
        return 0;
    case win::WM_HSCROLL:
        on_scroll(hwnd, win::SB_HORZ, wParam, lParam);
        return 0;
    case win::WM_VSCROLL:
        on_scroll(hwnd, win::SB_VERT, wParam, lParam);
        return 0;
    case win::WM_COMMAND:
        on_command(hwnd, wParam);
        return 0;
    case win::WM_ERASEBKGND:
        // In fullscreen the picture lies on black.
        if (!win::IsWindowFullscreen(hwnd)) return win::DefWindowProc(hwnd, mMsg, wParam, lParam);
        erase_black(hwnd, reinterpret_cast<win::HDC>(wParam));
        return 1;
    case win::WM_DROPFILES:
        open_dropped(hwnd, reinterpret_cast<win::HDROP>(wParam));
        return 0;
    case win::WM_CHAR:
        run_key(hwnd, mMsg, wParam);
        return 0;
    case win::WM_KEYDOWN:
        if (run_key(hwnd, mMsg, wParam)) return 0;
        return win::DefWindowProc(hwnd, mMsg, wParam, lParam);
    case win::WM_DESTROY:
        // No decode ahead outlives the window: none runs on while the
        // program ends, and its picture goes with the one on show.
        ahead().drop();
        ahead().settle();
        release_picture(hwnd);
        win::PostQuitMessage(0);
        return 0;
    default:
        return win::DefWindowProc(hwnd, mMsg, wParam, lParam);
    }
}

namespace wkrv {

win::HWND InitInstance(win::HINSTANCE hInst, win::HINSTANCE hPrevInstance, int cmdShow) {
    RegisterShellResources();
    start_state();
    if (hPrevInstance == nullptr) {
        win::WNDCLASS wc{};
        wc.style = win::CS_HREDRAW | win::CS_VREDRAW;
        wc.lpfnWndProc = WNDPROC;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = hInst;
        // The class shows the program's one icon, the one of the About box.
        wc.hIcon = win::LoadIcon(hInst, "WKRV");
        wc.hCursor = win::LoadCursor(hInst, "hand");
        wc.hbrBackground = reinterpret_cast<win::HBRUSH>(win::COLOR_WINDOW + 1);
        wc.lpszMenuName = "#1";
        wc.lpszClassName = achWndClass;
        win::RegisterClass(&wc);
    }
    win::HWND hwnd = win::CreateWindowEx(0, achWndClass, achAppName, win::WS_OVERLAPPEDWINDOW, 10,
                                         10, 320, 240, nullptr, nullptr, hInst, nullptr);
    if (hwnd == nullptr) return nullptr;
    win::ShowWindow(hwnd, cmdShow);
    win::UpdateWindow(hwnd);
    hmenuMain = win::GetMenu(hwnd);
    win::DragAcceptFiles(hwnd, win::TRUE);
    return hwnd;
}

void OpenNamedFile(win::HWND hwnd, const char* name) {
    char* base = nullptr;
    const win::DWORD n = win::GetFullPathName(name, sizeof achOpenFile, achOpenFile, &base);
    if (n == 0 || n >= sizeof achOpenFile) {
        // No full path: the name as given, which the decoder then reports.
        std::snprintf(achOpenFile, sizeof achOpenFile, "%s", name);
    } else if (base != nullptr) {
        // The folder, as the File Open dialog leaves it after a choice ("/"
        // keeps its slash).
        char folder[kMaxPath];
        const auto len = static_cast<int>(base - achOpenFile);
        std::snprintf(folder, sizeof folder, "%.*s", len > 1 ? len - 1 : len, achOpenFile);
        win::SetCurrentDirectory(folder);
    }
    win::SendMessage(hwnd, win::WM_COMMAND, IDM_REDRAW, 0);
}

} // namespace wkrv

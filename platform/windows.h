// USER, GDI and COMMDLG calls of our Windows-call layer, declared by us for Linux.
//
// One header for the program: it brings in the basic types and the KERNEL memory
// calls as well.  The calls keep the names, arguments and message packing of the
// 16-bit originals (WM_SIZE: LOWORD/HIWORD of lParam = client width/height;
// WM_HSCROLL/WM_VSCROLL: wParam = SB_ code, LOWORD(lParam) = thumb position;
// WM_COMMAND: wParam = command id), with widths that hold a pointer where the
// original passed a handle or a pointer (WPARAM, LPARAM, LRESULT).
//
// What each call guarantees (the window model behind them):
// - One window is the program's top-level window: outer rectangle = frame,
//   caption, menu bar, client area and the standard scroll bars.  Its size obeys
//     outer width  = client width  + 2*SM_CXFRAME [+ SM_CXVSCROLL while the vertical bar shows]
//     outer height = client height + SM_CYCAPTION + SM_CYMENU + 2*SM_CYFRAME
//                                  [+ SM_CYHSCROLL while the horizontal bar shows]
//   exactly, for every backend (the FLTK backend leaves frame and caption to the
//   window manager, so there SM_CXFRAME, SM_CYFRAME and SM_CYCAPTION are 0 and
//   GetWindowRect is the X window's rectangle).  SM_CXSCREEN/SM_CYSCREEN are
//   the size of the (first) monitor: the whole X screen on a single-monitor
//   display.  The headless backend draws a 4-pixel frame, a 20-pixel caption,
//   an 18-pixel menu bar and 17-pixel scroll bars, with an 8 x 16 system font.
// - WM_SIZE is sent whenever the client size changes: on a user's resize, on
//   every MoveWindow (even to the same size), and when a scroll bar appears or
//   disappears.  A client size change while the window procedure is still
//   handling WM_SIZE is reported by a further WM_SIZE right after that one
//   returns, so that the last WM_SIZE always carries the final client size.
// - SetScrollRange with min == max hides the bar; other ranges show it.  The
//   position is kept within the range.  Clicking an arrow sends
//   SB_LINEUP/SB_LINEDOWN, the trough SB_PAGEUP/SB_PAGEDOWN, dragging the thumb
//   SB_THUMBTRACK (the bar draws the thumb where it is dragged), dropping it
//   SB_THUMBPOSITION; every click ends with SB_ENDSCROLL.  The bar only shows
//   the position that the program sets with SetScrollPos.
//   Keys and the mouse wheel act on the shown bars as clicks would: keys come
//   to the window as WM_KEYDOWN, and DefWindowProc sends for the arrow keys
//   SB_LINEUP/SB_LINEDOWN, for Page Up/Page Down SB_PAGEUP/SB_PAGEDOWN and for
//   Home/End SB_TOP/SB_BOTTOM (vertical bar; with Ctrl the horizontal one);
//   one notch of the wheel sends SB_THUMBPOSITION 48 pixels further (with
//   Shift, on the horizontal bar).  Backspace, Escape and F11 come as
//   WM_KEYDOWN too (VK_BACK, VK_ESCAPE, VK_F11), and a key that types a
//   printable character without Ctrl or Alt (the space included) as WM_CHAR
//   with the character, as TranslateMessage would make it.
// - The keyboard interface of Windows: keys with Alt, and F10, come as
//   WM_SYSKEYDOWN; DefWindowProc turns Alt+F4 into WM_SYSCOMMAND SC_CLOSE, and
//   F10 or Alt pressed and released alone into SC_KEYMENU, which enters the
//   menu bar (its first menu opens; the arrow keys, Enter and Escape work it).
// - A top-level window is never smaller than its minimum tracking size:
//   SM_CXMIN wide, and SM_CYMIN high and high enough for its frame, caption and
//   menu bar; CreateWindow, MoveWindow and the user's resizing all hold to it.
//   A menu bar too narrow for its titles wraps onto further lines of SM_CYMENU
//   each, and the client area loses that height.
// - ScrollWindow moves the client area's pixels and adds the uncovered strip to
//   the update region (to be erased).
// - WM_PAINT comes from GetMessage when the queue is empty and the update region
//   is not; UpdateWindow sends it at once.  BeginPaint erases (WM_ERASEBKGND,
//   which DefWindowProc answers with the class brush) when the invalidation
//   asked for it, and clips all drawing to the update region's bounding
//   rectangle (rcPaint).
// - SetDIBitsToDevice draws 8-bit DIBs (bottom-up or top-down, BITMAPINFOHEADER)
//   through their colour table (DIB_RGB_COLORS) or through the selected logical
//   palette (DIB_PAL_COLORS), converting only the pixels inside the clip.
// - The display is a true-colour one: palettes are bookkeeping only.
//   SelectPalette returns the previously selected one (DEFAULT_PALETTE in a new
//   DC); RealizePalette returns 0; WM_PALETTECHANGED is never sent.
//   WM_SETFOCUS comes when the window is first shown (and from tests).
//   DeleteObject fails (returns 0) for an object selected into a DC that is
//   still held, and for a handle that names no object.
// - GetMessage blocks until a message; it returns 0 for WM_QUIT.  Menu commands
//   and the close button of the window manager are posted (WM_COMMAND with the
//   item id; WM_SYSCOMMAND with SC_CLOSE).  DefWindowProc turns SC_CLOSE into
//   WM_CLOSE and WM_CLOSE into DestroyWindow, which sends WM_DESTROY.
// - SetCursor shows the cursor at once (the display connection is flushed) and
//   returns the previous one; moving the mouse into the client area shows the
//   class cursor again.  LoadCursor(0, IDC_WAIT) is the busy cursor.
// - MessageBox, DialogBox and GetOpenFileName are modal: they return when the
//   user has answered; messages for other windows (paints) are handled meanwhile.
// - Resources (menus, dialogs, cursors, icons) are the program's own data,
//   handed over with RegisterResources (platform/resources.h).
//
// The program implements WINMAIN (declared at the end, outside the namespace);
// the layer's main() picks the backend and calls it.  Names of the program's own
// procedures (WNDPROC, ABOUTDLGPROC, ...) may clash with the types below: keep
// them outside namespace win and qualify the types (win::WNDPROC).
#pragma once
#include "platform/kernel.h"
#include "platform/types.h"

#include <cstdint>

namespace win {

// ---------------------------------------------------------------- basic types
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = DWORD;
using ATOM = WORD;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Handles are opaque: they are never dereferenced, only compared and passed back.
// 0 (nullptr) is no handle.
struct HWND_tag;
struct HMENU_tag;
struct HCURSOR_tag;
struct HICON_tag;
struct HINSTANCE_tag;
struct HDC_tag;
struct HPALETTE_tag;
struct HBRUSH_tag;
struct HDROP_tag;
using HWND = HWND_tag*;
using HMENU = HMENU_tag*;
using HCURSOR = HCURSOR_tag*;
using HICON = HICON_tag*;
using HINSTANCE = HINSTANCE_tag*;
using HDC = HDC_tag*;
using HPALETTE = HPALETTE_tag*;
using HBRUSH = HBRUSH_tag*;
using HDROP = HDROP_tag*;
using HGDIOBJ = void*; // any GDI object: palette, brush
using HANDLE = void*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM); // non-zero: handled
// A procedure instance of no particular type; convert with a cast.  void(*)()
// is the function pointer type that converts to and from any other without
// a cast-function-type warning.
using FARPROC = void (*)();

// ---------------------------------------------------------------- macros as functions
constexpr WORD LOWORD(std::intptr_t l) {
    return static_cast<WORD>(static_cast<std::uintptr_t>(l) & 0xFFFF);
}
constexpr WORD HIWORD(std::intptr_t l) {
    return static_cast<WORD>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF);
}
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
// A resource named by a number; the name "#n" names the same resource.
inline LPCSTR MAKEINTRESOURCE(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF;
}

// ---------------------------------------------------------------- structures
struct POINT {
    int x;
    int y;
};
struct RECT {
    int left;
    int top;
    int right;
    int bottom;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase; // non-zero: the background still needs erasing
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};
struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground; // a brush, or (HBRUSH)(COLOR_x + 1)
    LPCSTR lpszMenuName;  // "#1" or MAKEINTRESOURCE(1) or a name
    LPCSTR lpszClassName;
};
struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
// Allocated with room for palNumEntries entries: sizeof(LOGPALETTE) +
// (n - 1) * sizeof(PALETTEENTRY) bytes.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter; // pairs of description and pattern ("*.jpg;*.jpeg"), ended by ""
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based
    LPSTR lpstrFile;    // in: initial name ("" for none); out: the full path
    DWORD nMaxFile;     // size of lpstrFile in bytes, with the terminating zero
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir; // null: the current directory
    LPCSTR lpstrTitle;      // null: "Open"
    DWORD Flags;
    WORD nFileOffset;    // out: offset of the base name in lpstrFile
    WORD nFileExtension; // out: offset of the extension (after the dot), 0 if none
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    FARPROC lpfnHook;
    LPCSTR lpTemplateName;
};

// ---------------------------------------------------------------- constants
// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTEISCHANGING = 0x0310;
constexpr UINT WM_PALETTECHANGED = 0x0311;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND wParam.
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_RESTORE = 0xF120;

// Virtual-key codes (WM_KEYDOWN/WM_SYSKEYDOWN wParam).  lParam bit 29 of
// WM_SYSKEYDOWN is set while Alt is held.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_F4 = 0x73;
constexpr WPARAM VK_F10 = 0x79;
constexpr WPARAM VK_F11 = 0x7A;
constexpr LPARAM KF_ALTDOWN_BIT = LPARAM{1} << 29;

// Scroll bar codes (WM_HSCROLL/WM_VSCROLL wParam) and bars.
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINELEFT = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_LINERIGHT = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGELEFT = 2;
constexpr WPARAM SB_PAGEDOWN = 3;
constexpr WPARAM SB_PAGERIGHT = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_TOP = 6;
constexpr WPARAM SB_LEFT = 6;
constexpr WPARAM SB_BOTTOM = 7;
constexpr WPARAM SB_RIGHT = 7;
constexpr WPARAM SB_ENDSCROLL = 8;
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// System colours; (HBRUSH)(COLOR_WINDOW + 1) is the window colour's brush.
// Pointer-sized, so that the cast to a handle is warning-free.
constexpr std::intptr_t COLOR_SCROLLBAR = 0;
constexpr std::intptr_t COLOR_BACKGROUND = 1;
constexpr std::intptr_t COLOR_APPWORKSPACE = 12;
constexpr std::intptr_t COLOR_WINDOW = 5;
constexpr std::intptr_t COLOR_WINDOWTEXT = 8;
constexpr std::intptr_t COLOR_BTNFACE = 15;

// Stock objects (GetStockObject).
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int DEFAULT_PALETTE = 15;

// DIBs.
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD BI_RGB = 0;

// System metrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;

// Menus.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

// Message boxes and dialog results.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDC_STATIC = -1;

// System cursors and icons (LoadCursor/LoadIcon with instance 0).
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDC_CROSS = MAKEINTRESOURCE(32515);
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);

// GetOpenFileName flags (accepted; the dialog always asks for one existing file).
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
// Without this flag the chosen file's folder becomes the current directory,
// so that the next dialog starts there.
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;

// ---------------------------------------------------------------- USER
ATOM RegisterClass(const WNDCLASS* wc); // 0 if the class name is taken or missing
// A cursor/icon of the program's resources (hInstance non-zero) or a system one
// (hInstance 0, IDC_/IDI_ names).  0 if there is no such resource.
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name);
HICON LoadIcon(HINSTANCE hInstance, LPCSTR name);

// Creates the window and sends WM_CREATE (lParam: CREATESTRUCT*).  A window
// whose procedure answers WM_CREATE with -1 is destroyed and 0 returned.
// hMenu 0: the class menu.  x, y, cx, cy: the outer rectangle.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int cx, int cy, HWND parent, HMENU hMenu, HINSTANCE hInstance, LPVOID param);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU hMenu, HINSTANCE hInstance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Shows the window; the first show sends WM_SIZE with the client size.
// Returns non-zero if the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmdShow);
void UpdateWindow(HWND hwnd); // sends WM_PAINT now if the update region is not empty
HMENU GetMenu(HWND hwnd);
BOOL IsIconic(HWND hwnd);

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax); // 0 on WM_QUIT
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exitCode);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

int GetSystemMetrics(int index);

// Scroll bars of a window (SB_HORZ, SB_VERT).
void SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw); // returns the previous position
int GetScrollPos(HWND hwnd, int bar);
// Moves the client area's pixels by (dx, dy); rect and clip 0: the whole client
// area.  The uncovered strip joins the update region (to be erased).
void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip);

// Procedure instances: on this system the procedure itself.
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE hInstance);
DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE hInstance);

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps); // validates the update region
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd); // a DC of the client area, clipped to it
int ReleaseDC(HWND hwnd, HDC hdc);
// rect 0: the whole client area.  erase: the background is erased before the paint.
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT* rect);

HCURSOR SetCursor(HCURSOR cursor); // returns the previous cursor

void SetWindowText(HWND hwnd, LPCSTR text);
void GetWindowRect(HWND hwnd, RECT* rect); // outer rectangle, screen coordinates
void GetClientRect(HWND hwnd, RECT* rect); // (0, 0, client width, client height)
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);

// Modal; returns IDOK (or IDCANCEL/IDYES/IDNO for the other button sets), 0 on failure.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Returns the previous state (MF_CHECKED or MF_UNCHECKED), or (DWORD)-1 if the
// menu has no such item.
DWORD CheckMenuItem(HMENU hmenu, UINT idItem, UINT flags);
UINT GetMenuState(HMENU hmenu, UINT idItem, UINT flags); // (UINT)-1 if no such item

// Runs a modal dialog built from the named dialog resource: WM_INITDIALOG goes to
// the procedure, then button clicks arrive as WM_COMMAND with the button's id
// (Enter: the default button or IDOK; Escape or closing: IDCANCEL).  Returns the
// value given to EndDialog, or -1 if there is no such resource.
int DialogBox(HINSTANCE hInstance, LPCSTR templateName, HWND owner, DLGPROC proc);
int DialogBox(HINSTANCE hInstance, LPCSTR templateName, HWND owner, FARPROC proc);
BOOL EndDialog(HWND hDlg, int result);

// ---------------------------------------------------------------- GDI
HPALETTE CreatePalette(const LOGPALETTE* lp); // 0 if lp is null or has no entries
HGDIOBJ GetStockObject(int object);
HPALETTE SelectPalette(HDC hdc, HPALETTE hpal, BOOL forceBackground); // previous, 0 on error
UINT RealizePalette(HDC hdc);
BOOL DeleteObject(HGDIOBJ obj);
// Draws the rectangle (xDest, yDest, cx, cy) from the DIB's source rectangle at
// (xSrc, ySrc) (ySrc counted from the DIB's bottom row); bits holds scan lines
// startScan .. startScan + numScans - 1.  Returns the number of scan lines drawn
// from, 0 on error.
// Draws the DIB's whole picture enlarged to dstWidth x dstHeight at (xDest,
// yDest), each pixel repeated: only whole multiples of the picture's size
// (the source rectangle is the whole picture; rop SRCCOPY).  Returns the
// number of scan lines drawn, 0 for any other stretch.
// Fills the rectangle (client coordinates) with the brush, inside the DC's clip.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int StretchDIBits(HDC hdc, int xDest, int yDest, int dstWidth, int dstHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFOHEADER* bmih,
                  UINT colourUse, DWORD rop);
constexpr DWORD SRCCOPY = 0x00CC0020;
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, int cx, int cy, int xSrc, int ySrc,
                      UINT startScan, UINT numScans, const void* bits, const BITMAPINFO* bmi,
                      UINT colourUse);
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, int cx, int cy, int xSrc, int ySrc,
                      UINT startScan, UINT numScans, const void* bits, const BITMAPINFOHEADER* bmih,
                      UINT colourUse);

// ---------------------------------------------------------------- files
// The current directory, as the File Open dialog starts in it.  Non-zero on
// success.
// The viewer's fullscreen, beyond the old platform: on, the top-level window
// covers the whole screen without frame, caption or menu bar (under a window
// manager as its fullscreen state, _NET_WM_STATE_FULLSCREEN); off, it has
// its rectangle and menu bar of before again.  WM_SIZE follows with the
// client size.  Returns whether the window was fullscreen.
BOOL SetWindowFullscreen(HWND hwnd, BOOL on);
BOOL IsWindowFullscreen(HWND hwnd);
BOOL SetCurrentDirectory(LPCSTR path);
// The full path of a name: a relative name is taken in the current directory
// (nothing else of it is changed).  Returns the length of the path; if that
// does not fit size bytes with its terminating zero, the size needed
// (zero included) and the buffer is not written.  filePart, if not null, gets
// the start of the base name in the buffer.
DWORD GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);

// ---------------------------------------------------------------- COMMDLG
// Modal File Open dialog.  Returns non-zero with the full path in lpstrFile (and
// nFileOffset/nFileExtension, and the base name in lpstrFileTitle if given), or
// 0 when cancelled or when the path does not fit nMaxFile.  Patterns match
// names without regard to letter case.
BOOL GetOpenFileName(OPENFILENAME* ofn);

// SHELL's files dropped on a window (dragged from a file manager: XDND,
// text/uri-list).  A window that accepts them gets WM_DROPFILES, wParam the
// drop's handle; DragQueryFile with index 0xFFFF gives the number of files,
// with an index the length of that file's path (buffer null) or the path
// copied into the buffer, cut to size - 1 characters.  DragFinish frees it.
void DragAcceptFiles(HWND hwnd, BOOL accept);
UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size);
void DragFinish(HDROP drop);
DWORD CommDlgExtendedError(); // 0, or FNERR_BUFFERTOOSMALL after a path that did not fit
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

} // namespace win

// Implemented by the program: its entry, called by the layer's main() with the
// program's instance, no previous instance, the command line and SW_SHOWNORMAL.
// The command line is the arguments after the program's name, parted by
// blanks; an argument with a blank or a double quote is in double quotes,
// with \" for a quote and the backslashes just before a quote doubled, as
// Windows hands a program its command line.  The display is opened by the
// first call that needs it, so a program can answer its command line without
// one.  Its result is the process's exit status.
int WINMAIN(win::HINSTANCE hInstance, win::HINSTANCE hPrevInstance, const char* lpszCmdLine,
            int cmdShow);

// USER calls: classes, windows, the message loop, scroll bars, menus, cursors,
// message boxes and dialog boxes, on the shared window model.
#include "platform/backend.h"
#include "platform/model.h"
#include "platform/windows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace win {
using namespace detail;

namespace {

// Folds a class name to the lower-case key of model().classes; a null name becomes the empty
// string. tolower is undefined for negative values, so each char goes through unsigned char first.
std::string lower(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The number inside a MAKEINTRESOURCE name. A string name gives 0, which the range checks in
// LoadCursor and LoadIcon then turn down.
WORD system_id(LPCSTR name) {
    return IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)) : 0;
}

// Window::bars has just two entries, so a bar number from a caller must pass this test before it
// is used as an index.
bool valid_bar(int bar) {
    return bar == SB_HORZ || bar == SB_VERT;
}

// Derives the frame, caption and menu heights from the style. client_origin adds these up, so they
// must be set before anything places the client area. A dialog gets a frame from any of three
// style bits, other windows from WS_THICKFRAME alone.
void set_frame_metrics(Window& w) {
    SysMetrics m = detail::metrics();
    if (w.is_dialog) {
        bool frame = (w.style & (DS_MODALFRAME | WS_DLGFRAME | WS_THICKFRAME)) != 0;
        w.frame_x = frame ? m.cxDlgFrame : 0;
        w.frame_y = frame ? m.cyDlgFrame : 0;
    } else if (w.style & WS_THICKFRAME) {
        w.frame_x = m.cxFrame;
        w.frame_y = m.cyFrame;
    } else {
        w.frame_x = w.frame_y = 0;
    }
    // WS_CAPTION is made of more than one bit, so the whole mask is compared: a window with only
    // one of its bits, such as a plain border, gets no caption.
    w.caption_h = (w.style & WS_CAPTION) == WS_CAPTION ? m.cyCaption : 0;
    wrap_menu_bar(w);
}

// Hands the window to the model, which owns it from here on. Only the unique_ptr moves, not the
// Window itself, so references that CreateWindowEx and DialogBox took beforehand stay valid.
HWND register_window(std::unique_ptr<Window> w) {
    HWND h = model().new_handle<HWND>();
    w->handle = h;
    model().window_order.push_back(h);
    model().windows[key(h)] = std::move(w);
    return h;
}

// Forgets the window in the order list and the queue as well, so no posted message outlives its
// window. Erasing the map entry comes last and frees the Window: any pointer or reference to it is
// dead after this call.
void drop_window(HWND h) {
    Model& m = model();
    auto& order = m.window_order;
    order.erase(std::remove(order.begin(), order.end(), h), order.end());
    std::erase_if(m.queue, [h](const MSG& msg) { return msg.hwnd == h; });
    m.windows.erase(key(h));
}

} // namespace

// ------------------------------------------------------------------ classes
ATOM RegisterClass(const WNDCLASS* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return 0;
    std::string k = lower(wc->lpszClassName);
    auto& classes = model().classes;
    // A second registration of the same name, in whatever letter case, fails and leaves the first
    // class as it was.
    if (classes.count(k)) return 0;
    ClassInfo ci;
    ci.wc = *wc;
    ci.name = wc->lpszClassName;
    if (wc->lpszMenuName) {
        if (IS_INTRESOURCE(wc->lpszMenuName)) {
            ci.menu_is_int = true;
            ci.menu_id = system_id(wc->lpszMenuName);
        } else {
            ci.menu_name = wc->lpszMenuName;
        }
    }
    // The names now live in ci's own strings or in menu_id. The caller's pointers are dropped
    // because they need not stay valid after the call.
    ci.wc.lpszClassName = nullptr;
    ci.wc.lpszMenuName = nullptr;
    classes[k] = ci;
    // The class is already in the map, so the first one registered returns 0xC001. The result is
    // thus distinct from the 0 that means failure.
    return static_cast<ATOM>(0xC000 + classes.size());
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name) {
    CursorObj obj;
    if (hInstance == nullptr) {
        WORD id = system_id(name);
        // With no instance only the numbered system cursors are accepted; a string name arrives
        // here as 0 and fails.
        if (id < 32512 || id > 32650) return nullptr;
        obj.system = id;
    } else {
        obj.res = find_cursor_resource(name);
        if (!obj.res) return nullptr;
    }
    // Loading the same cursor again returns the handle it already has, so repeated loads do not
    // grow the model and handles can be compared.
    for (auto& [k, c] : model().cursors)
        if (c.system == obj.system && c.res == obj.res) return reinterpret_cast<HCURSOR>(k);
    HCURSOR h = model().new_handle<HCURSOR>();
    model().cursors[key(h)] = obj;
    return h;
}

HICON LoadIcon(HINSTANCE hInstance, LPCSTR name) {
    IconObj obj;
    if (hInstance == nullptr) {
        WORD id = system_id(name);
        // Works like LoadCursor, with the narrower number range of the system icons.
        if (id < 32512 || id > 32520) return nullptr;
        obj.system = id;
    } else {
        obj.res = find_icon_resource(name);
        if (!obj.res) return nullptr;
    }
    for (auto& [k, c] : model().icons)
        if (c.system == obj.system && c.res == obj.res) return reinterpret_cast<HICON>(k);
    HICON h = model().new_handle<HICON>();
    model().icons[key(h)] = obj;
    return h;
}

// ------------------------------------------------------------------ windows
HWND CreateWindowEx(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, HMENU hMenu, HINSTANCE hInstance, LPVOID param) {
    // The order is: fill in the Window, register it, settle its outer and client size, tell the
    // backend, send WM_CREATE, and only then show it. An unknown class fails before anything has
    // been made.
    auto& classes = model().classes;
    auto it = classes.find(lower(className));
    if (it == classes.end()) return nullptr;
    const ClassInfo& ci = it->second;
    auto w = std::make_unique<Window>();
    w->class_style = ci.wc.style;
    w->proc = ci.wc.lpfnWndProc;
    w->background = ci.wc.hbrBackground;
    w->cursor = ci.wc.hCursor;
    w->icon = ci.wc.hIcon;
    w->instance = hInstance;
    w->style = style;
    w->title = windowName ? windowName : "";
    // Only x and cx are tested for CW_USEDEFAULT, and each sets its partner too. With both at the
    // default, the outer rectangle is (40, 40) to (680, 520).
    if (x == CW_USEDEFAULT) x = y = 40;
    if (cx == CW_USEDEFAULT) cx = 640, cy = 480;
    w->outer = {x, y, x + cx, y + cy};
    // A menu passed by the caller takes precedence over the class menu, and a child window never
    // gets the class menu.
    if (hMenu == nullptr && !(style & WS_CHILD)) {
        const MenuResource* res = nullptr;
        if (ci.menu_is_int)
            res = find_menu_resource(MAKEINTRESOURCE(ci.menu_id));
        else if (!ci.menu_name.empty())
            res = find_menu_resource(ci.menu_name.c_str());
        if (res) hMenu = menu_from_resource(*res);
    }
    w->menu = hMenu;
    // A bar asked for by style starts visible with range 0 to 100 and position 0, until
    // SetScrollRange changes it.
    if (style & WS_VSCROLL) w->bars[SB_VERT] = {true, 0, 100, 0};
    if (style & WS_HSCROLL) w->bars[SB_HORZ] = {true, 0, 100, 0};
    Window& ref = *w;
    HWND h = register_window(std::move(w));
    // The menu remembers its window so that CheckMenuItem, which is given only the menu, can have
    // the backend update the right one.
    if (Menu* m = find_menu(hMenu)) m->owner = h;
    set_frame_metrics(ref);
    // The minimum height depends on the menu bar's height, so set_frame_metrics runs first. The
    // bar is then wrapped again because the window may have become wider here.
    hold_to_minimum(ref, ref.outer);
    wrap_menu_bar(ref);
    // Read back after the minimum was applied, so that the client size below and the CREATESTRUCT
    // both carry the real size, not the requested one.
    cx = ref.outer.right - ref.outer.left;
    cy = ref.outer.bottom - ref.outer.top;
    {
        // Lay out without WM_SIZE: that comes with the first show.
        SysMetrics m = detail::metrics();
        // For example, an outer width of 640 with a 4 pixel frame and a visible 16 pixel bar
        // leaves 640 - 8 - 16 = 616. A window smaller than its borders gets 0, never a negative
        // size.
        ref.client_w =
            std::max(0, cx - 2 * ref.frame_x - (ref.bars[SB_VERT].visible ? m.cxVScroll : 0));
        ref.client_h = std::max(0, cy - 2 * ref.frame_y - ref.caption_h - ref.menu_h -
                                       (ref.bars[SB_HORZ].visible ? m.cyHScroll : 0));
        // Three bytes per pixel, all 0xFF: the client area is white until the first erase or
        // paint.
        ref.fb.assign(static_cast<std::size_t>(ref.client_w) * ref.client_h * 3, 0xFF);
        invalidate(ref, nullptr, true);
    }
    // The backend must know the window before WM_CREATE, since the window procedure may already
    // call functions such as SetWindowText or SetScrollRange that pass it on to the backend.
    backend().window_created(ref);
    CREATESTRUCT cs{param,      hInstance, hMenu, parent, cy, cx, y, x, static_cast<LONG>(style),
                    windowName, className, 0};
    LRESULT r = send(ref, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // A window procedure refuses creation by answering WM_CREATE with -1.
    if (r == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The procedure may have destroyed its own window during WM_CREATE. ref would then dangle, so
    // the handle is looked up before ref is used again.
    if (!find_window(h)) return nullptr;
    if (style & WS_VISIBLE) {
        // Whether a window is shown is kept in Window::visible. ShowWindow sets it and, as this is
        // the first show, sends the WM_SIZE that was held back above.
        ref.style &= ~WS_VISIBLE;
        ShowWindow(h, SW_SHOW);
    }
    return h;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU hMenu, HINSTANCE hInstance, LPVOID param) {
    return CreateWindowEx(0, className, windowName, style, x, y, cx, cy, parent, hMenu, hInstance,
                          param);
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    // The flag stops a DestroyWindow call made from within WM_DESTROY or WM_NCDESTROY from
    // starting over; that inner call returns FALSE.
    if (!w || w->destroying) return FALSE;
    w->destroying = true;
    send(*w, WM_DESTROY, 0, 0);
    // send runs program code, so the pointer is fetched again by handle after each message.
    if ((w = find_window(hwnd)) == nullptr) return TRUE;
    send(*w, WM_NCDESTROY, 0, 0);
    if ((w = find_window(hwnd)) == nullptr) return TRUE;
    // The backend frees its backend_data here, so this must come before drop_window deletes the
    // Window.
    backend().window_destroyed(*w);
    // The menu goes with its window, whether it came from the class or from the caller.
    if (w->menu) model().menus.erase(key(w->menu));
    drop_window(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return find_window(hwnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
    BOOL was = w->visible ? TRUE : FALSE;
    bool minimize =
        cmdShow == SW_SHOWMINIMIZED || cmdShow == SW_MINIMIZE || cmdShow == SW_SHOWMINNOACTIVE;
    if (cmdShow == SW_HIDE) {
        w->visible = false;
        backend().window_shown(*w);
        return was;
    }
    // Must be read before shown_once is set below; it decides whether this show sends the first
    // WM_SIZE.
    bool first = !w->shown_once;
    w->visible = true;
    w->shown_once = true;
    if (minimize) {
        backend().window_shown(*w);
        if (!w->iconic) on_minimize(hwnd);
        return was;
    }
    // SW_SHOW and SW_SHOWNA leave a minimized window minimized; other showing commands, such as
    // SW_RESTORE, bring it back.
    bool restore = w->iconic && cmdShow != SW_SHOW && cmdShow != SW_SHOWNA;
    backend().window_shown(*w);
    if (restore) {
        on_restore(hwnd);
    } else if (first) {
        invalidate(*w, nullptr, true);
        send_size(*w);
        // The WM_SIZE handler may destroy the window, hence the new lookup. Dialogs and the two
        // commands that show without activating get no WM_SETFOCUS.
        if ((w = find_window(hwnd)) != nullptr && !w->is_dialog && cmdShow != SW_SHOWNOACTIVATE &&
            cmdShow != SW_SHOWNA)
            send(*w, WM_SETFOCUS, 0, 0);
    }
    return was;
}

void UpdateWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    // Sends WM_PAINT directly, ahead of anything queued. A hidden or minimized window is skipped
    // and keeps its update region for later.
    if (!w || !w->visible || w->iconic) return;
    RECT u = w->update;
    if (u.right > u.left && u.bottom > u.top) send(*w, WM_PAINT, 0, 0);
}

HMENU GetMenu(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w ? w->menu : nullptr;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->iconic ? TRUE : FALSE;
}

// ------------------------------------------------------------------ messages
BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    // The window and message range arguments are ignored: messages for every window are returned.
    // The loop waits for the backend only when nothing is pending.
    for (;;) {
        if (next_message(msg, true)) {
            if (msg->message == WM_QUIT) {
                model().quit_seen = true;
                return FALSE;
            }
            return TRUE;
        }
        if (!backend().wait_for_input()) {
            // Nothing can happen any more: end the loop as WM_QUIT would.
            *msg = MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
            // The caller sees the same end of loop as after PostQuitMessage, with exit code 0, but
            // quit_seen is left unset.
            return FALSE;
        }
    }
}

BOOL TranslateMessage(const MSG*) {
    // Keys reach the program as WM_KEYDOWN and the like; no character messages are made from them.
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    // A message whose window has gone since it was taken from the queue is dropped and gives 0.
    Window* w = find_window(msg->hwnd);
    if (!w) return 0;
    return send(*w, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    // Sets a flag instead of queueing a message, so that next_message can hand out the posted
    // messages before WM_QUIT.
    model().quit = true;
    model().quit_code = exitCode;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!find_window(hwnd)) return FALSE;
    post(hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find_window(hwnd);
    return w ? send(*w, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find_window(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits of a WM_SYSCOMMAND wParam are reserved for the system and must be
        // masked off: 0xF063 still means 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Goes through WM_CLOSE instead of destroying the window directly, so the program's
            // procedure can refuse or ask first.
            return SendMessage(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case SC_KEYMENU:
            if (w->menu && w->visible && !w->iconic) backend().enter_menu_bar(*w);
            return 0;
        default:
            return 0;
        }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return default_key(*w, msg, wParam, lParam);
    case WM_CLOSE:
        // w is dead after this call, so the case must return without touching it.
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        // The empty pair is what clears the update region, which would otherwise stay pending.
        // BeginPaint also sends the erase message, so the background still gets drawn.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // Returning 0 says that nothing was erased; BeginPaint passes that on as fErase TRUE.
        if (!w->background) return 0;
        RECT r{0, 0, w->client_w, w->client_h};
        auto& dcs = model().dcs;
        // wParam carries the DC handle. For a DC from BeginPaint the clip is the update rectangle,
        // so only that part is filled; with an unknown handle the whole client area is.
        auto it = dcs.find(static_cast<std::uintptr_t>(wParam));
        if (it != dcs.end()) r = it->second.clip;
        fill_client(*w, r, brush_rgb(w->background));
        return 1;
    }
    case WM_SETTEXT:
        SetWindowText(hwnd, reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    default:
        return 0;
    }
}

int GetSystemMetrics(int index) {
    SysMetrics m = detail::metrics();
    int sw = 0, sh = 0;
    backend().screen_size(sw, sh);
    switch (index) {
    case SM_CXSCREEN:
        return sw;
    case SM_CYSCREEN:
        return sh;
    case SM_CXVSCROLL:
        return m.cxVScroll;
    case SM_CYHSCROLL:
        return m.cyHScroll;
    // The arrow buttons are square: the height of a vertical bar's arrow is the bar's width, and
    // likewise for the horizontal bar below.
    case SM_CYVSCROLL:
        return m.cxVScroll;
    case SM_CXHSCROLL:
        return m.cyHScroll;
    case SM_CYVTHUMB:
        return m.cxVScroll;
    case SM_CXHTHUMB:
        return m.cyHScroll;
    case SM_CYCAPTION:
        return m.cyCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
        return m.cxDlgFrame;
    case SM_CYDLGFRAME:
        return m.cyDlgFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CYMENU:
        return m.cyMenu;
    case SM_CXFULLSCREEN:
        return sw;
    case SM_CYFULLSCREEN:
        return sh - m.cyCaption;
    case SM_MOUSEPRESENT:
        return 1;
    case SM_CXMIN:
        return m.cxMin;
    case SM_CYMIN:
        return m.cyMin;
    case SM_CXFRAME:
        return m.cxFrame;
    case SM_CYFRAME:
        return m.cyFrame;
    default:
        return 0;
    }
}

// ------------------------------------------------------------------ scroll bars
void SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    Window* w = find_window(hwnd);
    if (!w) return;
    if (bar == SB_BOTH) {
        SetScrollRange(hwnd, SB_HORZ, minPos, maxPos, redraw);
        SetScrollRange(hwnd, SB_VERT, minPos, maxPos, redraw);
        return;
    }
    if (!valid_bar(bar)) return;
    // std::clamp below requires its low bound not to exceed the high one.
    if (maxPos < minPos) std::swap(minPos, maxPos);
    ScrollBar& sb = w->bars[bar];
    sb.min = minPos;
    sb.max = maxPos;
    sb.pos = std::clamp(sb.pos, minPos, maxPos);
    // An empty range hides the bar: SetScrollRange with 5 and 5 removes it, and any wider range
    // brings it back.
    bool show = minPos != maxPos;
    backend().window_scroll(*w, bar);
    // relayout can send WM_SIZE, whose handler may well call SetScrollRange again. Because visible
    // is set first, a nested call with the same range finds no change and the recursion ends.
    // Neither w nor sb is used afterwards.
    if (show != sb.visible) {
        sb.visible = show;
        relayout(*w, false);
    }
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    Window* w = find_window(hwnd);
    if (!w || !valid_bar(bar)) return 0;
    ScrollBar& sb = w->bars[bar];
    int old = sb.pos;
    // A position outside the range is pulled to its nearest end: 120 in a range of 0 to 100 stores
    // 100. The caller gets the previous position, and no scroll message is sent.
    sb.pos = std::clamp(pos, sb.min, sb.max);
    backend().window_scroll(*w, bar);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    Window* w = find_window(hwnd);
    return w && valid_bar(bar) ? w->bars[bar].pos : 0;
}

void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip) {
    Window* w = find_window(hwnd);
    if (!w || (dx == 0 && dy == 0)) return;
    // The area to scroll is the client rectangle cut down by rect and then by clip; this also
    // keeps the copying below inside the frame buffer.
    RECT area{0, 0, w->client_w, w->client_h};
    if (rect) {
        area.left = std::max(area.left, rect->left);
        area.top = std::max(area.top, rect->top);
        area.right = std::min(area.right, rect->right);
        area.bottom = std::min(area.bottom, rect->bottom);
    }
    if (clip) {
        area.left = std::max(area.left, clip->left);
        area.top = std::max(area.top, clip->top);
        area.right = std::min(area.right, clip->right);
        area.bottom = std::min(area.bottom, clip->bottom);
    }
    int aw = area.right - area.left, ah = area.bottom - area.top;
    if (aw <= 0 || ah <= 0) return;
    // Move the pixels that stay inside the area.
    int cw = w->client_w;
    // The size of the block that survives the move. If either shift is as large as the area,
    // nothing survives and only the uncovered strips remain.
    int mw = aw - std::abs(dx), mh = ah - std::abs(dy);
    if (mw > 0 && mh > 0) {
        // In an area 100 pixels wide, dx = -10 gives mw = 90, source column left + 10 and target
        // column left; dx = 10 swaps the two.
        int sx = area.left + std::max(0, -dx), dxp = area.left + std::max(0, dx);
        auto row = [&](int y) { return &w->fb[(static_cast<std::size_t>(y) * cw) * 3]; };
        auto copy = [&](int ys, int yd) {
            // Source and target overlap within the same row when dy is 0, so this must be memmove
            // and not memcpy.
            std::memmove(row(yd) + dxp * 3, row(ys) + sx * 3, static_cast<std::size_t>(mw) * 3);
        };
        int sy = area.top + std::max(0, -dy), dyp = area.top + std::max(0, dy);
        // When moving down, the rows are copied from the bottom up, otherwise a source row would
        // be overwritten before it is read. Moving up needs the opposite order.
        if (dy > 0)
            for (int i = mh - 1; i >= 0; --i)
                copy(sy + i, dyp + i);
        else
            for (int i = 0; i < mh; ++i)
                copy(sy + i, dyp + i);
    }
    // A pending update moves with the pixels.
    RECT& u = w->update;
    if (u.right > u.left && u.bottom > u.top) {
        // u refers to w->update itself, so the shifted copy is made before u is cleared. The erase
        // flag goes along unchanged.
        RECT moved{u.left + dx, u.top + dy, u.right + dx, u.bottom + dy};
        u = RECT{0, 0, 0, 0};
        invalidate(*w, &moved, w->erase);
    }
    // The uncovered strips.
    if (dx > 0) {
        // The strip is no wider than the area: with an area of 100, dx = 30 uncovers the left 30
        // columns and dx = 250 all 100.
        RECT s{area.left, area.top, area.left + std::min(dx, aw), area.bottom};
        invalidate(*w, &s, true);
    } else if (dx < 0) {
        RECT s{area.right - std::min(-dx, aw), area.top, area.right, area.bottom};
        invalidate(*w, &s, true);
    }
    if (dy > 0) {
        RECT s{area.left, area.top, area.right, area.top + std::min(dy, ah)};
        invalidate(*w, &s, true);
    } else if (dy < 0) {
        RECT s{area.left, area.bottom - std::min(-dy, ah), area.right, area.bottom};
        invalidate(*w, &s, true);
    }
    // The pixels were moved straight in the frame buffer, so the backend has to be told which
    // rectangle changed.
    backend().window_pixels(*w, area);
}

// The procedure needs no binding to an instance here, so the pointer is returned as it is.
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) {
    return proc;
}
DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE) {
    return proc;
}

// ------------------------------------------------------------------ painting
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = find_window(hwnd);
    if (!w || ps == nullptr) return nullptr;
    *ps = PAINTSTRUCT{};
    // The update region is copied and cleared before the erase message goes out. Whatever gets
    // invalidated while painting then counts towards the next WM_PAINT instead of being lost.
    RECT u = w->update;
    bool erase = w->erase;
    w->update = RECT{0, 0, 0, 0};
    w->erase = false;
    HDC hdc = model().new_handle<HDC>();
    // Drawing is limited to the old update rectangle. Each BeginPaint adds a DC to the model that
    // stays there until EndPaint removes it.
    model().dcs[key(hdc)] = Dc{hwnd, u, model().default_palette, true};
    ps->hdc = hdc;
    ps->rcPaint = u;
    ps->fErase = FALSE;
    // The erase message is sent only if an erase was asked for and there is something to paint.
    // fErase is TRUE when the procedure returned 0, which leaves the background to the program.
    if (erase && u.right > u.left && u.bottom > u.top)
        ps->fErase = send(*w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps == nullptr) return FALSE;
    // The DC is found through ps alone, so the structure must be the one BeginPaint filled. A
    // second call finds nothing and returns FALSE.
    return model().dcs.erase(key(ps->hdc)) ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return nullptr;
    HDC hdc = model().new_handle<HDC>();
    // Unlike BeginPaint, this DC covers the whole client area as it is now and leaves the update
    // region pending.
    model().dcs[key(hdc)] =
        Dc{hwnd, RECT{0, 0, w->client_w, w->client_h}, model().default_palette, false};
    return hdc;
}

int ReleaseDC(HWND, HDC hdc) {
    return model().dcs.erase(key(hdc)) ? 1 : 0;
}

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Window* w = find_window(hwnd);
    if (w) invalidate(*w, rect, erase != 0);
}

// The update region is a single rectangle, so it cannot shrink to an odd shape. With an update of
// (0, 0, 100, 100), validating (0, 0, 50, 100) changes nothing.
void ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = find_window(hwnd);
    if (!w) return;
    RECT& u = w->update;
    // Only a rectangle that covers the whole update region can empty it.
    if (rect == nullptr || (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right &&
                            rect->bottom >= u.bottom)) {
        u = RECT{0, 0, 0, 0};
        w->erase = false;
    }
}

HCURSOR SetCursor(HCURSOR cursor) {
    return show_cursor(cursor);
}

// ------------------------------------------------------------------ title and placement
void SetWindowText(HWND hwnd, LPCSTR text) {
    Window* w = find_window(hwnd);
    if (!w) return;
    w->title = text ? text : "";
    backend().window_title(*w);
}

void GetWindowRect(HWND hwnd, RECT* rect) {
    Window* w = find_window(hwnd);
    // An unknown window gives an empty rectangle, so the caller never reads an unset one.
    if (rect) *rect = w ? w->outer : RECT{0, 0, 0, 0};
}

void GetClientRect(HWND hwnd, RECT* rect) {
    Window* w = find_window(hwnd);
    if (rect) *rect = w ? RECT{0, 0, w->client_w, w->client_h} : RECT{0, 0, 0, 0};
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    // Negative sizes count as 0 before the minimum is applied, which keeps right and bottom from
    // falling below left and top.
    w->outer = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
    hold_to_minimum(*w, w->outer);
    // Passing true sends WM_SIZE even if the client size stays the same. The handler may destroy
    // the window, hence the lookup on the next line.
    relayout(*w, true);
    if ((w = find_window(hwnd)) != nullptr && repaint) invalidate(*w, nullptr, true);
    return TRUE;
}

// ------------------------------------------------------------------ menus
DWORD CheckMenuItem(HMENU hmenu, UINT idItem, UINT flags) {
    Menu* m = find_menu(hmenu);
    MenuItem* it = m ? m->find(idItem) : nullptr;
    // Items are found by command id only; a lookup by position fails with -1, as does an unknown
    // id.
    if (!it || (flags & MF_BYPOSITION)) return static_cast<DWORD>(-1);
    DWORD old = it->flags & MF_CHECKED;
    // Only the check mark changes; other flags, such as MF_GRAYED, are kept.
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    if (Window* w = find_window(m->owner)) backend().window_menu(*w);
    return old;
}

UINT GetMenuState(HMENU hmenu, UINT idItem, UINT flags) {
    Menu* m = find_menu(hmenu);
    MenuItem* it = m ? m->find(idItem) : nullptr;
    if (!it || (flags & MF_BYPOSITION)) return static_cast<UINT>(-1);
    // An ordinary item gives 0, so callers must compare with -1 to detect a missing one.
    return it->flags;
}

// ------------------------------------------------------------------ modal boxes
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return backend().message_box(owner, text ? text : "", caption ? caption : "Error", type);
}

int DialogBox(HINSTANCE hInstance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    const DialogResource* res = find_dialog_resource(templateName);
    if (!res || !proc) return -1;
    SysMetrics m = detail::metrics();
    // Dialog units to pixels, rounded to the nearest. With a base width of 7, 5 units give (35 +
    // 2) / 4 = 9; with a base height of 13, 10 units give (130 + 4) / 8 = 16.
    auto dx = [&](int v) { return (v * m.dlgBaseX + 2) / 4; };
    auto dy = [&](int v) { return (v * m.dlgBaseY + 4) / 8; };

    auto d = std::make_unique<Window>();
    d->is_dialog = true;
    d->dlgproc = proc;
    d->owner = owner;
    d->instance = hInstance;
    d->style = res->style;
    d->title = res->caption ? res->caption : "";
    if (IS_INTRESOURCE(templateName)) {
        // Formatted into a buffer: GCC 12 misreads the inlined copies of a
        // short literal plus a number string as overlapping (-Wrestrict).
        char name[8];
        std::snprintf(name, sizeof name, "#%u", static_cast<unsigned>(system_id(templateName)));
        d->dialog_name = name;
    } else {
        d->dialog_name = templateName;
    }
    // By Windows convention a background brush may be a system colour number plus one, so that
    // colour 0 differs from no brush.
    d->background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    set_frame_metrics(*d);
    // Without a live owner the template's position counts from the screen's origin.
    int ox = 0, oy = 0;
    if (Window* o = find_window(owner)) {
        POINT co = o->client_origin();
        ox = o->outer.left + co.x;
        oy = o->outer.top + co.y;
    }
    // Works the other way round from CreateWindowEx: the template fixes the client size, and the
    // outer rectangle is built around it from the frame and caption set above.
    d->client_w = dx(res->cx);
    d->client_h = dy(res->cy);
    int x = ox + dx(res->x), y = oy + dy(res->y);
    d->outer = RECT{x, y, x + d->client_w + 2 * d->frame_x,
                    y + d->client_h + 2 * d->frame_y + d->caption_h};
    d->fb.assign(static_cast<std::size_t>(d->client_w) * d->client_h * 3, 0xC0);
    for (const DialogItemTemplate& it : res->items) {
        // The far edges convert the sum, not the size, so controls that touch in the template also
        // touch in pixels. With a base width of 7, x = 3 and cx = 3 end at 11, while rounding the
        // parts separately would give 5 + 5 = 10.
        Control c{it.kind, it.id, it.text ? it.text : "",
                  RECT{dx(it.x), dy(it.y), dx(it.x + it.cx), dy(it.y + it.cy)}, nullptr};
        if (it.kind == DialogControl::Icon) c.icon = LoadIcon(hInstance, c.text.c_str());
        // The first default button wins if the template has several.
        if (it.kind == DialogControl::DefPushButton && d->def_button == 0) d->def_button = it.id;
        d->controls.push_back(std::move(c));
    }
    Window& dlg = *d;
    HWND h = register_window(std::move(d));
    // The dialog is marked as shown directly, without ShowWindow, so it gets neither WM_SIZE nor
    // WM_SETFOCUS from there.
    dlg.visible = true;
    dlg.shown_once = true;
    send(dlg, WM_INITDIALOG, 0, 0);
    // The procedure may already have called EndDialog while handling WM_INITDIALOG; the dialog
    // then never runs and its result is returned at once.
    if (find_window(h) && !dlg.ended) backend().run_dialog(dlg);
    // dlg may only be read while the handle is still known, as the procedure could have destroyed
    // the window.
    if (!find_window(h)) return -1;
    // Copied before DestroyWindow frees the dialog. If the backend stopped without an EndDialog
    // call, the result is -1.
    int result = dlg.ended ? dlg.result : -1;
    DestroyWindow(h);
    return result;
}

int DialogBox(HINSTANCE hInstance, LPCSTR templateName, HWND owner, FARPROC proc) {
    return DialogBox(hInstance, templateName, owner, reinterpret_cast<DLGPROC>(proc));
}

BOOL EndDialog(HWND hDlg, int result) {
    Window* w = find_window(hDlg);
    if (!w || !w->is_dialog) return FALSE;
    // Only records the result. The window stays alive until DialogBox sees the flag and destroys
    // it, so the dialog procedure can go on using the handle after this call.
    w->ended = true;
    w->result = result;
    return TRUE;
}

} // namespace win

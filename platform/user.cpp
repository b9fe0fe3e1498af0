// USER calls: classes, windows, the message loop and the system metrics, on
// the shared window model.
#include "platform/backend.h"
#include "platform/model.h"
#include "platform/rect.h"
#include "platform/windows.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace win {
using namespace detail;

namespace {

// Folds class names to the key of the class map; RegisterClass and CreateWindowEx must both use it
// to find the same entry. Null becomes the empty string.
std::string lower(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Returns 0 for a text name, which the range tests in LoadCursor and LoadIcon then refuse.
WORD system_id(LPCSTR name) {
    return IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)) : 0;
}

// Removes each trace of the window: its place in the paint order, its queued messages, then the
// Window itself. A Window pointer or reference held by a caller is dead afterwards.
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
    // A name already registered, in whatever letter case, is refused and the first class stays
    // unchanged.
    if (classes.count(k)) return 0;
    ClassInfo ci;
    ci.wc = *wc;
    ci.name = wc->lpszClassName;
    // Keeps the menu's number or a copy of its name; CreateWindowEx looks the resource up later,
    // for each window.
    if (wc->lpszMenuName) {
        if (IS_INTRESOURCE(wc->lpszMenuName)) {
            ci.menu_is_int = true;
            ci.menu_id = system_id(wc->lpszMenuName);
        } else {
            ci.menu_name = wc->lpszMenuName;
        }
    }
    // The caller's strings need not outlive this call, so the stored class keeps no pointers to
    // them.
    ci.wc.lpszClassName = nullptr;
    ci.wc.lpszMenuName = nullptr;
    classes[k] = ci;
    // Counted after the insertion: the first class gets 0xC001, the second 0xC002, so success is
    // never 0.
    return static_cast<ATOM>(0xC000 + classes.size());
}

// A null instance asks for a system cursor by number, any other instance for one from the
// registered resources.
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name) {
    CursorObj obj;
    if (hInstance == nullptr) {
        WORD id = system_id(name);
        if (id < 32512 || id > 32650) return nullptr;
        obj.system = id;
    } else {
        obj.res = find_cursor_resource(name);
        if (!obj.res) return nullptr;
    }
    // Loading the same cursor again returns its earlier handle. Both fields are compared because
    // just one of them is set, the other keeping its default.
    for (auto& [k, c] : model().cursors)
        if (c.system == obj.system && c.res == obj.res) return reinterpret_cast<HCURSOR>(k);
    HCURSOR h = model().new_handle<HCURSOR>();
    model().cursors[key(h)] = obj;
    return h;
}

// Works as LoadCursor does, with a narrower range of system numbers and its own handle map.
HICON LoadIcon(HINSTANCE hInstance, LPCSTR name) {
    IconObj obj;
    if (hInstance == nullptr) {
        WORD id = system_id(name);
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
    // A default x sets y as well, whatever y was passed; a default cx likewise replaces cy.
    if (x == CW_USEDEFAULT) x = y = 40;
    if (cx == CW_USEDEFAULT) cx = 640, cy = 480;
    w->outer = {x, y, x + cx, y + cy};
    // A menu passed by the caller takes precedence over the class menu, and a child window gets no
    // class menu.
    if (hMenu == nullptr && !(style & WS_CHILD)) {
        const MenuResource* res = nullptr;
        if (ci.menu_is_int)
            res = find_menu_resource(MAKEINTRESOURCE(ci.menu_id));
        else if (!ci.menu_name.empty())
            res = find_menu_resource(ci.menu_name.c_str());
        if (res) hMenu = menu_from_resource(*res);
    }
    w->menu = hMenu;
    if (style & WS_VSCROLL) w->bars[SB_VERT] = {true, 0, 100, 0};
    if (style & WS_HSCROLL) w->bars[SB_HORZ] = {true, 0, 100, 0};
    // Ownership moves into the model on the next line; this reference still reaches the object,
    // but only while the window exists.
    Window& ref = *w;
    HWND h = register_window(std::move(w));
    if (Menu* m = find_menu(hMenu)) m->owner = h;
    set_frame_metrics(ref);
    hold_to_minimum(ref, ref.outer);
    wrap_menu_bar(ref);
    // The outer rectangle may have been changed above, so the size is read back before the layout
    // and CREATESTRUCT use it.
    cx = ref.outer.right - ref.outer.left;
    cy = ref.outer.bottom - ref.outer.top;
    {
        // Lay out without WM_SIZE: that comes with the first show.
        SysMetrics m = detail::metrics();
        // For example, width 640 with frames of 4 and a scroll bar of 16 leaves 640 - 8 - 16 =
        // 616. The floor of 0 keeps a tiny window from giving the buffer below a negative size.
        ref.client_w =
            std::max(0, cx - 2 * ref.frame_x - (ref.bars[SB_VERT].visible ? m.cxVScroll : 0));
        ref.client_h = std::max(0, cy - 2 * ref.frame_y - ref.caption_h - ref.menu_h -
                                       (ref.bars[SB_HORZ].visible ? m.cyHScroll : 0));
        // Three bytes per pixel, all 0xFF: the client area starts white.
        ref.fb.assign(static_cast<std::size_t>(ref.client_w) * ref.client_h * 3, 0xFF);
        invalidate(ref, nullptr, true);
    }
    // The backend learns of the window before WM_CREATE, whose handler may already call functions
    // that reach the backend.
    backend().window_created(ref);
    CREATESTRUCT cs{param,      hInstance, hMenu, parent, cy, cx, y, x, static_cast<LONG>(style),
                    windowName, className, 0};
    LRESULT r = send(ref, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // The window procedure refuses creation by returning -1; the half-made window is then taken
    // down in the usual way.
    if (r == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE, which leaves ref dangling; it
    // must not be touched before this test.
    if (!find_window(h)) return nullptr;
    // Showing goes through ShowWindow so that the first show sends the size and focus messages
    // left out so far.
    if (style & WS_VISIBLE) {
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
    // The flag stops recursion: a handler of WM_DESTROY that calls DestroyWindow again gets FALSE.
    if (!w || w->destroying) return FALSE;
    w->destroying = true;
    send(*w, WM_DESTROY, 0, 0);
    // Any send can run program code that removes the window, so it is looked up again after each
    // one. If it is gone, the work is already done.
    if ((w = find_window(hwnd)) == nullptr) return TRUE;
    send(*w, WM_NCDESTROY, 0, 0);
    if ((w = find_window(hwnd)) == nullptr) return TRUE;
    // The backend still needs the Window, so it is told before drop_window frees it.
    backend().window_destroyed(*w);
    // The menu dies with its window; a menu handle must therefore not be shared between two
    // windows.
    if (w->menu) model().menus.erase(key(w->menu));
    drop_window(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return find_window(hwnd) ? TRUE : FALSE;
}

// Returns whether the window was visible before the call, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int cmdShow) {
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    BOOL was = w->visible ? TRUE : FALSE;
    bool minimize =
        cmdShow == SW_SHOWMINIMIZED || cmdShow == SW_MINIMIZE || cmdShow == SW_SHOWMINNOACTIVE;
    if (cmdShow == SW_HIDE) {
        w->visible = false;
        backend().window_shown(*w);
        return was;
    }
    // Must be read before shown_once is set below.
    bool first = !w->shown_once;
    w->visible = true;
    w->shown_once = true;
    // A first show that minimizes also uses up shown_once, so the size and focus messages of the
    // first-show branch are not sent later; on_restore takes over when the window is restored.
    if (minimize) {
        backend().window_shown(*w);
        if (!w->iconic) on_minimize(hwnd);
        return was;
    }
    // SW_SHOW and SW_SHOWNA make a minimized window visible but leave it minimized.
    bool restore = w->iconic && cmdShow != SW_SHOW && cmdShow != SW_SHOWNA;
    backend().window_shown(*w);
    if (restore) {
        on_restore(hwnd);
    } else if (first) {
        invalidate(*w, nullptr, true);
        send_size(*w);
        // The size handler may have destroyed the window, hence the new lookup. Dialogs and the
        // two non-activating commands get no focus message.
        if ((w = find_window(hwnd)) != nullptr && !w->is_dialog && cmdShow != SW_SHOWNOACTIVATE &&
            cmdShow != SW_SHOWNA)
            send(*w, WM_SETFOCUS, 0, 0);
    }
    return was;
}

void UpdateWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w || !w->visible || w->iconic) return;
    RECT u = w->update;
    // Sends the paint directly, ahead of whatever is queued, and only if the update rectangle has
    // area.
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
    // The window and range filters are ignored. Input that arrives during the wait may yield no
    // message, so the queue is tried again after each wait.
    for (;;) {
        if (next_message(msg, true)) {
            if (msg->message == WM_QUIT) {
                // Set only for a quit the program asked for, not when the backend ends the loop
                // below.
                model().quit_seen = true;
                return FALSE;
            }
            return TRUE;
        }
        if (!backend().wait_for_input()) {
            // Nothing can happen any more: end the loop as WM_QUIT would.
            *msg = MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
            return FALSE;
        }
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    Window* w = find_window(msg->hwnd);
    // A message whose window has gone is dropped.
    if (!w) return 0;
    return send(*w, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    // Only a flag, not a queue entry: next_message reports it once the posted messages are used
    // up, before any paint. A second call replaces the exit code.
    model().quit = true;
    model().quit_code = exitCode;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!find_window(hwnd)) return FALSE;
    post(hwnd, msg, wParam, lParam);
    return TRUE;
}

// Calls the window procedure at once, past the queue. A result of 0 can also mean that there is no
// such window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find_window(hwnd);
    return w ? send(*w, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find_window(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits of a system command carry extra information: 0xF063 masks to 0xF060,
        // SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent rather than destroying at once, so the program's own procedure sees WM_CLOSE
            // first and can keep the window open.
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
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Even with nothing to draw, the pair is needed to validate the update area; otherwise
        // next_message would report WM_PAINT for this window again and again.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // Without a class brush nothing is filled, and 0 tells the sender that the background was
        // not erased.
        if (!w->background) return 0;
        RECT r{0, 0, w->client_w, w->client_h};
        auto& dcs = model().dcs;
        auto it = dcs.find(static_cast<std::uintptr_t>(wParam));
        // wParam is the device context; if it is known, only its clip rectangle is filled,
        // otherwise the whole client area.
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
    // Arrow buttons and thumbs are square, so their length along the bar is the bar's own
    // thickness.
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
        // The height left for a client area under a caption: 768 with a caption of 20 gives 748.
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

} // namespace win

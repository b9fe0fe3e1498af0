// USER calls of the client area: scroll bars and scrolling, painting and
// its DCs, the update region, the title and placement, and menu check marks.
#include "platform/backend.h"
#include "platform/model.h"
#include "platform/rect.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace win {
using namespace detail;

namespace {

// Carries out window calls by looking up the Window or Menu behind a handle, changing its state
// and telling the backend what to show anew. Painting is a cycle: InvalidateRect and ScrollWindow
// add to the update region, BeginPaint hands it to a new DC and empties it, and EndPaint drops
// that DC. Calls that change the layout can run the window procedure, so a Window pointer must be
// looked up again before it is used after relayout.
bool valid_bar(int bar) {
    return bar == SB_HORZ || bar == SB_VERT;
}

} // namespace

// ------------------------------------------------------------------ scroll bars
void SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    Window* w = find_window(hwnd);
    if (!w) return;
    // SB_BOTH is no index into bars, so it is split into the two real bars before valid_bar would
    // reject it.
    if (bar == SB_BOTH) {
        SetScrollRange(hwnd, SB_HORZ, minPos, maxPos, redraw);
        SetScrollRange(hwnd, SB_VERT, minPos, maxPos, redraw);
        return;
    }
    if (!valid_bar(bar)) return;
    // std::clamp below needs its bounds in order.
    if (maxPos < minPos) std::swap(minPos, maxPos);
    ScrollBar& sb = w->bars[bar];
    sb.min = minPos;
    sb.max = maxPos;
    // A position outside the new range moves to the nearer end: 80 becomes 50 when the range
    // shrinks to 0..50.
    sb.pos = std::clamp(sb.pos, minPos, maxPos);
    bool show = minPos != maxPos;
    backend().window_scroll(*w, bar);
    // Only a bar that appears or disappears changes the client area, so other range changes need
    // no relayout.
    if (show != sb.visible) {
        sb.visible = show;
        relayout(*w, false);
    }
}

// Returns the position before the call; 0 can also mean an unknown window or bar. The redraw
// argument is ignored, and the backend is told even if the position stays the same.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    Window* w = find_window(hwnd);
    if (!w || !valid_bar(bar)) return 0;
    ScrollBar& sb = w->bars[bar];
    int old = sb.pos;
    sb.pos = std::clamp(pos, sb.min, sb.max);
    backend().window_scroll(*w, bar);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    Window* w = find_window(hwnd);
    return w && valid_bar(bar) ? w->bars[bar].pos : 0;
}

namespace {

// Moves the pixels of the area by (dx, dy) that stay inside it.
void move_pixels(Window& w, const RECT& area, int dx, int dy) {
    // Size of the block that is still inside the area after the move. For a 100 x 50 area and dy =
    // -10 it is 100 x 40, read from 10 rows below the top and written at the top.
    int mw = width(area) - std::abs(dx), mh = height(area) - std::abs(dy);
    if (mw <= 0 || mh <= 0) return;
    int sx = area.left + std::max(0, -dx), dxp = area.left + std::max(0, dx);
    int sy = area.top + std::max(0, -dy), dyp = area.top + std::max(0, dy);
    auto row = [&](int y) { return &w.fb[(static_cast<std::size_t>(y) * w.client_w) * 3]; };
    auto copy = [&](int ys, int yd) {
        // In a purely horizontal move source and target share a row and may overlap, hence
        // memmove.
        std::memmove(row(yd) + dxp * 3, row(ys) + sx * 3, static_cast<std::size_t>(mw) * 3);
    };
    // Moving down copies the bottom row first, since a target row is also the source of a later
    // copy; moving up needs the opposite order.
    if (dy > 0)
        for (int i = mh - 1; i >= 0; --i)
            copy(sy + i, dyp + i);
    else
        for (int i = 0; i < mh; ++i)
            copy(sy + i, dyp + i);
}

// The strips of the area that a move by (dx, dy) uncovers, to be painted.
void invalidate_uncovered(Window& w, const RECT& area, int dx, int dy) {
    // Strips are cut to the area's size, so a move further than the area invalidates all of it.
    // For an area 100 wide, dx = 30 uncovers 0..30, dx = -30 uncovers 70..100 and dx = 150
    // uncovers 0..100.
    int aw = width(area), ah = height(area);
    if (dx > 0) {
        RECT s{area.left, area.top, area.left + std::min(dx, aw), area.bottom};
        invalidate(w, &s, true);
    } else if (dx < 0) {
        RECT s{area.right - std::min(-dx, aw), area.top, area.right, area.bottom};
        invalidate(w, &s, true);
    }
    if (dy > 0) {
        RECT s{area.left, area.top, area.right, area.top + std::min(dy, ah)};
        invalidate(w, &s, true);
    } else if (dy < 0) {
        RECT s{area.left, area.bottom - std::min(-dy, ah), area.right, area.bottom};
        invalidate(w, &s, true);
    }
}

} // namespace

void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip) {
    Window* w = find_window(hwnd);
    if (!w || (dx == 0 && dy == 0)) return;
    // move_pixels checks no bounds itself, so the area starts as the client rectangle and can only
    // shrink from there.
    RECT area = client_rect(w->client_w, w->client_h);
    if (rect) area = intersect(area, *rect);
    if (clip) area = intersect(area, *clip);
    if (is_empty(area)) return;
    move_pixels(*w, area, dx, dy);
    // A pending update moves with the pixels.
    if (!is_empty(w->update)) {
        RECT moved = offset(w->update, dx, dy);
        w->update = empty_rect();
        invalidate(*w, &moved, w->erase);
    }
    invalidate_uncovered(*w, area, dx, dy);
    backend().window_pixels(*w, area);
}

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
    RECT u = w->update;
    bool erase = w->erase;
    // The region is emptied before WM_ERASEBKGND is sent, so whatever the procedure invalidates
    // while erasing stays pending for the next paint.
    w->update = empty_rect();
    w->erase = false;
    HDC hdc = model().new_handle<HDC>();
    model().dcs[key(hdc)] = Dc{hwnd, u, model().default_palette, true};
    ps->hdc = hdc;
    ps->rcPaint = u;
    ps->fErase = FALSE;
    // A non-zero answer means the procedure has erased the background, so fErase is TRUE only when
    // that is left to the caller.
    if (erase && !is_empty(u))
        ps->fErase = send(*w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

// The DC is found by the handle in ps alone. A second call with the same ps returns FALSE, as the
// entry is gone.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps == nullptr) return FALSE;
    return model().dcs.erase(key(ps->hdc)) ? TRUE : FALSE;
}

// The clip is the client size at the time of the call and does not follow a later resize. The DC
// stays in the model until it is released.
HDC GetDC(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return nullptr;
    HDC hdc = model().new_handle<HDC>();
    model().dcs[key(hdc)] =
        Dc{hwnd, client_rect(w->client_w, w->client_h), model().default_palette, false};
    return hdc;
}

int ReleaseDC(HWND, HDC hdc) {
    return model().dcs.erase(key(hdc)) ? 1 : 0;
}

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Window* w = find_window(hwnd);
    if (w) invalidate(*w, rect, erase != 0);
}

// A rectangle that covers just part of the region changes nothing, so the next paint still gets
// the whole of it.
void ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = find_window(hwnd);
    if (!w) return;
    RECT& u = w->update;
    // Only a rectangle that covers the whole update region can empty it.
    if (rect == nullptr || covers(*rect, u)) {
        u = empty_rect();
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

// An unknown window gives an empty rectangle, so the caller's RECT is written in either case.
void GetWindowRect(HWND hwnd, RECT* rect) {
    Window* w = find_window(hwnd);
    if (rect) *rect = w ? w->outer : empty_rect();
}

void GetClientRect(HWND hwnd, RECT* rect) {
    Window* w = find_window(hwnd);
    if (rect) *rect = w ? client_rect(w->client_w, w->client_h) : empty_rect();
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    // A negative size counts as 0 before the minimum size is applied.
    w->outer = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
    hold_to_minimum(*w, w->outer);
    relayout(*w, true);
    // relayout sends WM_SIZE, and the procedure may destroy the window while handling it; the move
    // still counts as done.
    if ((w = find_window(hwnd)) != nullptr && repaint) invalidate(*w, nullptr, true);
    return TRUE;
}

// ------------------------------------------------------------------ menus
DWORD CheckMenuItem(HMENU hmenu, UINT idItem, UINT flags) {
    Menu* m = find_menu(hmenu);
    MenuItem* it = m ? m->find(idItem) : nullptr;
    // Items are found by command id only; a request by position is answered like a missing item.
    if (!it || (flags & MF_BYPOSITION)) return static_cast<DWORD>(-1);
    DWORD old = it->flags & MF_CHECKED;
    // Only the check bit changes. Flags 0x0009 with MF_UNCHECKED become 0x0001, and the call
    // returns 0x0008.
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    if (Window* w = find_window(m->owner)) backend().window_menu(*w);
    return old;
}

UINT GetMenuState(HMENU hmenu, UINT idItem, UINT flags) {
    Menu* m = find_menu(hmenu);
    MenuItem* it = m ? m->find(idItem) : nullptr;
    if (!it || (flags & MF_BYPOSITION)) return static_cast<UINT>(-1);
    return it->flags;
}

// ------------------------------------------------------------------ fullscreen
BOOL SetWindowFullscreen(HWND hwnd, BOOL on) {
    Window* w = find_window(hwnd);
    if (!w || w->is_dialog) return FALSE;
    const bool was = w->fullscreen;
    // Leaving early when nothing changes also protects the saved rectangle: a second switch to
    // fullscreen would overwrite windowed with the screen's rectangle.
    if (was == (on != 0)) return was;
    if (on) {
        int sw = 0, sh = 0;
        backend().screen_size(sw, sh);
        w->windowed = w->outer;
        w->fullscreen = true;
        w->outer = RECT{0, 0, sw, sh};
    } else {
        w->fullscreen = false;
        w->outer = w->windowed;
    }
    // Frame and caption depend on the mode, so this follows the change of the flag and precedes
    // the relayout.
    set_frame_metrics(*w);
    backend().window_fullscreen(*w);
    relayout(*w, true);
    if ((w = find_window(hwnd)) != nullptr) invalidate(*w, nullptr, true);
    return was;
}

BOOL IsWindowFullscreen(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->fullscreen ? TRUE : FALSE;
}

} // namespace win

// The window model: state, resources, geometry, the message queue and the
// user's actions, shared by the FLTK and headless backends.
#include "platform/model.h"

#include "platform/backend.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace win::detail {
namespace {

// The first call that needs the backend or the model creates it, through backend() and model();
// set_backend replaces both. The resource table is separate and survives such a change.
std::unique_ptr<Backend> g_backend;
BackendFactory g_factory = nullptr;
std::unique_ptr<Model> g_model;
ResourceTable g_resources;

// Compares without regard to letter case. The loop stops when either string ends, and the last
// test then demands that both did, so a name never matches a longer one that starts with it.
bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// "#n" and MAKEINTRESOURCE(n) name the same resource.
std::optional<WORD> int_name(LPCSTR name) {
    if (name == nullptr) return std::nullopt;
    // An integer resource carries its number in the pointer value itself, so this test must come
    // before name[0] is read through it.
    if (IS_INTRESOURCE(name)) return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    if (name[0] != '#' || name[1] == 0) return std::nullopt;
    unsigned v = 0;
    for (const char* p = name + 1; *p; ++p) {
        // Testing v before the multiplication keeps it from overflowing: it can reach 655359 at
        // most. "#65536" passes the loop and is turned away by the test after it.
        if (*p < '0' || *p > '9' || v > 0xFFFF) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(*p - '0');
    }
    if (v > 0xFFFF) return std::nullopt;
    return static_cast<WORD>(v);
}

// If either name is a number, both must be and must agree: "#5" matches "#05" and
// MAKEINTRESOURCE(5), but not the text "5".
bool names_match(LPCSTR wanted, const char* resource) {
    if (wanted == nullptr || resource == nullptr) return false;
    auto a = int_name(wanted);
    auto b = int_name(resource);
    if (a || b) return a && b && *a == *b;
    return same_name(wanted, resource);
}

// The first match wins. The result points into the list itself, so it is good only as long as the
// list's elements are.
template <class R> const R* find_in(std::span<const R> list, LPCSTR name) {
    for (const R& r : list)
        if (names_match(name, r.name)) return &r;
    return nullptr;
}

RECT empty_rect() {
    return RECT{0, 0, 0, 0};
}
bool is_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
// Bounding rectangle of both. An empty one is left out, as its corners would otherwise count:
// {0,0,0,0} with {10,10,20,20} gives the second, not {0,0,20,20}.
RECT unite(const RECT& a, const RECT& b) {
    if (is_empty(a)) return b;
    if (is_empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}
// An empty result is brought to all zeros, so no inverted rectangle reaches a caller.
RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return is_empty(r) ? empty_rect() : r;
}

} // namespace

// ------------------------------------------------------------------ state
Model& model() {
    if (!g_model) {
        g_model = std::make_unique<Model>();
        Model& m = *g_model;
        GdiObj pal{GdiObj::Palette, true, {}, 0};
        // The 20 static colours of a palette device, as the default palette.
        static const BYTE stat[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        for (auto& c : stat)
            pal.entries.push_back({c[0], c[1], c[2], 0});
        m.default_palette = m.new_handle<HPALETTE>();
        m.objects[key(m.default_palette)] = pal;
        // The place in this list is the index in stock_brushes, so the order must stay.
        static const COLORREF brush[6] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                          RGB(128, 128, 128), RGB(64, 64, 64),
                                          RGB(0, 0, 0),       RGB(255, 255, 255)};
        for (int i = 0; i < 6; ++i) {
            m.stock_brushes[i] = m.new_handle<HBRUSH>();
            m.objects[key(m.stock_brushes[i])] = GdiObj{GdiObj::Brush, true, {}, brush[i]};
        }
    }
    return *g_model;
}

// The display is opened by the first call that needs it, so that a program
// can answer its command line without one.
Backend& backend() {
    if (!g_backend) {
        // This text is printed when no factory is set; a factory that fails can replace it with
        // its own reason. Failure ends the process, so callers always get a usable backend.
        std::string error = "no display backend";
        if (g_factory) g_backend = g_factory(&error);
        if (!g_backend) {
            std::fprintf(stderr, "wkrv: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return *g_backend;
}
void set_backend_factory(BackendFactory f) {
    g_factory = f;
}
HINSTANCE program_instance() {
    return reinterpret_cast<HINSTANCE>(std::uintptr_t{0x1000});
}
bool has_backend() {
    return g_backend != nullptr;
}

// Drops the model with its windows, menus and queue, so handles from before the call must not be
// used after it. The old model goes while the old backend still exists, and a fresh one is built
// at once.
void set_backend(std::unique_ptr<Backend> b) {
    g_model.reset();
    g_backend = std::move(b);
    model();
}

// Gives null for a handle that names no window. Code that sends a message looks the handle up
// again here to learn whether the window survived it.
Window* find_window(HWND hwnd) {
    auto& ws = model().windows;
    auto it = ws.find(key(hwnd));
    return it == ws.end() ? nullptr : it->second.get();
}
Menu* find_menu(HMENU hmenu) {
    auto& ms = model().menus;
    auto it = ms.find(key(hmenu));
    return it == ms.end() ? nullptr : &it->second;
}
const CursorObj* find_cursor(HCURSOR h) {
    auto& cs = model().cursors;
    auto it = cs.find(key(h));
    return it == cs.end() ? nullptr : &it->second;
}
const IconObj* find_icon(HICON h) {
    auto& is = model().icons;
    auto it = is.find(key(h));
    return it == is.end() ? nullptr : &it->second;
}
SysMetrics metrics() {
    return backend().metrics();
}

// Searches the popups in order and returns the first item with the id. Separators are passed over,
// so one that shares an id with a real item cannot hide it.
MenuItem* Menu::find(UINT id) {
    for (auto& p : popups)
        for (auto& it : p.items)
            if (!(it.flags & MF_SEPARATOR) && it.id == id) return &it;
    return nullptr;
}

// ------------------------------------------------------------------ resources
const MenuResource* find_menu_resource(LPCSTR name) {
    return find_in(g_resources.menus, name);
}
const DialogResource* find_dialog_resource(LPCSTR name) {
    return find_in(g_resources.dialogs, name);
}
const CursorResource* find_cursor_resource(LPCSTR name) {
    return find_in(g_resources.cursors, name);
}
const IconResource* find_icon_resource(LPCSTR name) {
    return find_in(g_resources.icons, name);
}

// Builds a new menu from copies of the texts and flags, so later changes to its items leave the
// resource as it was.
HMENU menu_from_resource(const MenuResource& res) {
    Menu menu;
    for (const PopupTemplate& p : res.popups) {
        Popup pop{p.text ? p.text : "", {}};
        for (const MenuItemTemplate& it : p.items) {
            MenuItem mi;
            mi.text = it.text ? it.text : "";
            mi.id = it.id;
            mi.flags = it.flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
            // A template without text counts as a separator even if its flag is not set.
            if (it.text == nullptr) mi.flags |= MF_SEPARATOR;
            pop.items.push_back(mi);
        }
        menu.popups.push_back(std::move(pop));
    }
    HMENU h = model().new_handle<HMENU>();
    model().menus[key(h)] = std::move(menu);
    return h;
}

static std::uint32_t pixel_of(const char* row, int x, bool cursor, const IconResource* icon) {
    char c = '.';
    // A missing row, or one shorter than 32 characters, reads as '.' from there on, which becomes
    // a transparent pixel.
    if (row != nullptr && std::strlen(row) > static_cast<std::size_t>(x)) c = row[x];
    if (cursor) {
        switch (c) {
        case '#':
        case '~':
            return 0xFF000000u; // inversion is not available on every display
        case 'o':
            return 0xFFFFFFFFu;
        default:
            return 0;
        }
    }
    int idx = -1;
    if (c >= '0' && c <= '9') idx = c - '0';
    if (c >= 'A' && c <= 'F') idx = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') idx = c - 'a' + 10;
    // Any character that is not a hex digit gives 0, a pixel with zero alpha. The digits reach
    // index 15, so the colour table needs 16 entries.
    if (idx < 0) return 0;
    const RGBQUAD& q = icon->colours[static_cast<std::size_t>(idx)];
    return 0xFF000000u | (std::uint32_t{q.rgbRed} << 16) | (std::uint32_t{q.rgbGreen} << 8) |
           q.rgbBlue;
}

// Pixels are 0xAARRGGBB, top row first. No icon is passed, as the cursor branch of pixel_of
// returns before the colour table is used.
std::vector<std::uint32_t> cursor_argb(const CursorResource& res) {
    std::vector<std::uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            px[y * 32 + x] = pixel_of(res.rows[y], x, true, nullptr);
    return px;
}
std::vector<std::uint32_t> icon_argb(const IconResource& res) {
    std::vector<std::uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            px[y * 32 + x] = pixel_of(res.rows[y], x, false, &res);
    return px;
}

// Removes each marking '&' and keeps the character after it: "&File" gives "File" and "A&&B" gives
// "A&B". An '&' at the very end stays.
std::string strip_ampersands(const std::string& label) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&' && i + 1 < label.size()) ++i;
        out += label[i];
    }
    return out;
}
// Returns the first marked letter in lower case, or 0 if there is none. A doubled '&' is a literal
// one and is skipped whole: "R&&D &Open" gives 'o'.
char access_letter(const std::string& label) {
    for (std::size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&') continue;
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(label[i + 1])));
    }
    return 0;
}

// ------------------------------------------------------------------ messages
LRESULT send(Window& w, UINT msg, WPARAM wp, LPARAM lp) {
    // Copied first, because the procedure may destroy the window and w with it; afterwards only
    // the handle may be used to ask whether it still exists.
    HWND h = w.handle;
    if (w.is_dialog) {
        // The dialog's own window procedure: the program's dialog procedure
        // first, then the default handling of a dialog.
        BOOL handled = w.dlgproc ? w.dlgproc(h, msg, wp, lp) : FALSE;
        if (handled) return handled;
        if (!find_window(h)) return 0;
        // A close request that the dialog procedure leaves unhandled comes back to it as the
        // IDCANCEL command.
        if (msg == WM_CLOSE) on_dialog_command(h, IDCANCEL);
        return 0;
    }
    if (w.proc == nullptr) return DefWindowProc(h, msg, wp, lp);
    return w.proc(h, msg, wp, lp);
}

// Only queues; the procedure runs later, when a message loop takes the message out. send() calls
// it at once.
void post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    model().queue.push_back(MSG{hwnd, msg, wp, lp, 0, {0, 0}});
}

// Queued messages come first, then WM_QUIT, then paints, so work posted before the quit still
// runs. With remove false the queue and the quit flag stay as they are.
bool next_message(MSG* msg, bool remove) {
    Model& m = model();
    if (!m.queue.empty()) {
        *msg = m.queue.front();
        if (remove) m.queue.pop_front();
        return true;
    }
    if (m.quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m.quit_code), 0, 0, {0, 0}};
        if (remove) m.quit = false;
        return true;
    }
    // Paints are not queued but made up from the update regions, whatever remove says. The same
    // window is reported again until its region is emptied, and hidden or minimized windows wait.
    for (HWND h : m.window_order) {
        Window* w = find_window(h);
        if (w && w->visible && !w->iconic && !is_empty(w->update)) {
            *msg = MSG{h, WM_PAINT, 0, 0, 0, {0, 0}};
            return true;
        }
    }
    return false;
}

int dispatch_pending() {
    int n = 0;
    int paints = 0;
    MSG msg;
    while (next_message(&msg, false)) {
        // The loop looks before it takes, so WM_QUIT stays pending for the program's own message
        // loop.
        if (msg.message == WM_QUIT) break;
        next_message(&msg, true);
        if (msg.message == WM_PAINT && ++paints > 10000) break; // a procedure that never validates
        DispatchMessage(&msg);
        ++n;
    }
    return n;
}

void modal_loop(const std::function<bool()>& done) {
    while (!done()) {
        dispatch_pending();
        // Asked again after dispatching, since those messages may have finished the work; waiting
        // for input then could block for nothing.
        if (done()) break;
        // The loop also ends when the backend has no more input to offer, so the caller cannot
        // take its return as proof that done() holds.
        if (!backend().wait_for_input()) break;
    }
}

// ------------------------------------------------------------------ geometry
RECT Window::bar_rect(int bar, const SysMetrics& m) const {
    // Both bars lie just outside the client area, in window coordinates: the vertical one to its
    // right, the horizontal one below it. The corner where they would meet belongs to neither.
    POINT o = client_origin();
    if (bar == SB_VERT) return {o.x + client_w, o.y, o.x + client_w + m.cxVScroll, o.y + client_h};
    return {o.x, o.y + client_h, o.x + client_w, o.y + client_h + m.cyHScroll};
}

void invalidate(Window& w, const RECT* r, bool erase) {
    RECT all{0, 0, w.client_w, w.client_h};
    RECT add = r ? intersect(*r, all) : all;
    if (is_empty(add)) return;
    // The region is kept as a single bounding rectangle: {0,0,10,10} and then {90,90,100,100} give
    // {0,0,100,100}. A null r means the whole client area.
    w.update = unite(w.update, add);
    if (erase) w.erase = true;
}

void fill_client(Window& w, const RECT& r0, std::uint32_t rgb) {
    RECT r = intersect(r0, RECT{0, 0, w.client_w, w.client_h});
    if (is_empty(r)) return;
    auto R = static_cast<std::uint8_t>(rgb >> 16), G = static_cast<std::uint8_t>(rgb >> 8),
         B = static_cast<std::uint8_t>(rgb);
    for (int y = r.top; y < r.bottom; ++y) {
        // The frame buffer has 3 bytes per pixel and no padding between rows: with a client width
        // of 100, the pixel at x 5, y 2 starts at (2 * 100 + 5) * 3 = 615.
        std::uint8_t* p = &w.fb[(static_cast<std::size_t>(y) * w.client_w + r.left) * 3];
        for (int x = r.left; x < r.right; ++x) {
            *p++ = R;
            *p++ = G;
            *p++ = B;
        }
    }
    backend().window_pixels(w, r);
}

std::uint32_t brush_rgb(HBRUSH brush) {
    auto v = key(brush);
    // Checked before the object table, so a brush object with a handle from 1 to 32 would never be
    // looked up.
    if (v >= 1 && v <= 32) {
        // System colours, (HBRUSH)(COLOR_x + 1).
        switch (static_cast<std::intptr_t>(v) - 1) {
        case COLOR_WINDOW:
            return 0xFFFFFF;
        case COLOR_WINDOWTEXT:
            return 0x000000;
        case COLOR_BTNFACE:
            return 0xC0C0C0;
        case COLOR_APPWORKSPACE:
            return 0xC0C0C0;
        case COLOR_BACKGROUND:
            return 0x008080;
        case COLOR_SCROLLBAR:
            return 0xC0C0C0;
        default:
            return 0xFFFFFF;
        }
    }
    auto& objs = model().objects;
    auto it = objs.find(v);
    if (it == objs.end() || it->second.kind != GdiObj::Brush) return 0xFFFFFF;
    COLORREF c = it->second.colour;
    // A COLORREF has red in its low byte, while the frame buffer code wants 0xRRGGBB, so red and
    // blue change places: 0x0000FF becomes 0xFF0000.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void send_size(Window& w) {
    if (w.iconic) return;
    // A WM_SIZE handler may show or hide a scroll bar and so change the client size again. The
    // inner call only leaves a note, and the outer loop sends the new size, so the handler is not
    // entered recursively from here.
    if (w.size_depth > 0) {
        w.size_again = true;
        return;
    }
    HWND h = w.handle;
    // The limit stops a handler that changes the size on every WM_SIZE, such as one that keeps
    // toggling a scroll bar. Each round sends the client size as it is then.
    for (int round = 0; round < 8; ++round) {
        w.size_again = false;
        ++w.size_depth;
        send(w, WM_SIZE, SIZE_RESTORED,
             MAKELONG(static_cast<WORD>(w.client_w), static_cast<WORD>(w.client_h)));
        Window* alive = find_window(h);
        // The handler destroyed the window, so w is gone and even its depth count must not be
        // touched.
        if (!alive) return;
        --w.size_depth;
        if (!w.size_again) break;
    }
}

namespace {

// Windows wraps a menu bar that does not fit: a title that would pass the
// right edge starts a new line (a title alone on its line stays, cut if it
// must).  Returns the number of lines.
int menu_lines(const Window& w, int outer_width, std::vector<std::size_t>* breaks) {
    Menu* menu = find_menu(w.menu);
    if (!menu) return 0;
    int width = outer_width - 2 * w.frame_x;
    int x = 0, lines = 1;
    for (std::size_t i = 0; i < menu->popups.size(); ++i) {
        int tw = backend().menu_title_width(menu->popups[i].text);
        // With a width of 200 and titles of 80, 80 and 60, the third would end at 220, so index 2
        // starts line two. Testing x > 0 keeps a title wider than the bar from leaving an empty
        // line before it.
        if (x > 0 && x + tw > width) {
            if (breaks) breaks->push_back(i);
            ++lines;
            x = 0;
        }
        x += tw;
    }
    return lines;
}

} // namespace

void wrap_menu_bar(Window& w) {
    // menu_lines appends to the list, so breaks from the last layout must go first.
    w.menu_breaks.clear();
    w.menu_h = metrics().cyMenu * menu_lines(w, w.outer.right - w.outer.left, &w.menu_breaks);
}

void hold_to_minimum(const Window& w, RECT& outer) {
    if (w.is_dialog || (w.style & WS_CHILD) || !(w.style & (WS_THICKFRAME | WS_CAPTION))) return;
    SysMetrics m = metrics();
    // The width is settled before the height, because a narrower window may wrap its menu into
    // more lines and so need more height. Only the right and bottom edges move.
    outer.right = std::max(outer.right, outer.left + m.cxMin);
    int bar = m.cyMenu * menu_lines(w, outer.right - outer.left, nullptr);
    int least = std::max(m.cyMin, 2 * w.frame_y + w.caption_h + bar);
    outer.bottom = std::max(outer.bottom, outer.top + least);
}

void relayout(Window& w, bool always_size) {
    SysMetrics m = metrics();
    // Must come before the client height is worked out, which subtracts the menu_h set here.
    wrap_menu_bar(w);
    int iw = (w.outer.right - w.outer.left) - 2 * w.frame_x;
    int ih = (w.outer.bottom - w.outer.top) - 2 * w.frame_y - w.caption_h - w.menu_h;
    int cw = std::max(0, iw - (w.bars[SB_VERT].visible ? m.cxVScroll : 0));
    int ch = std::max(0, ih - (w.bars[SB_HORZ].visible ? m.cyHScroll : 0));
    int ow = w.client_w, oh = w.client_h;
    bool changed = cw != ow || ch != oh;
    if (changed) {
        std::vector<std::uint8_t> fb(static_cast<std::size_t>(cw) * ch * 3, 0xFF);
        int kw = std::min(cw, ow), kh = std::min(ch, oh);
        // The row length changes with the width, so the part common to both sizes is copied row by
        // row. New pixels stay white until painted.
        for (int y = 0; y < kh; ++y)
            std::memcpy(&fb[static_cast<std::size_t>(y) * cw * 3],
                        &w.fb[static_cast<std::size_t>(y) * ow * 3],
                        static_cast<std::size_t>(kw) * 3);
        w.fb = std::move(fb);
        w.client_w = cw;
        w.client_h = ch;
        w.update = intersect(w.update, RECT{0, 0, cw, ch});
        bool all = ((w.class_style & CS_HREDRAW) && cw != ow) ||
                   ((w.class_style & CS_VREDRAW) && ch != oh);
        if (all) {
            invalidate(w, nullptr, true);
        } else {
            // The strips gained on the right and at the bottom. A side that shrank gives an empty
            // rectangle, which invalidate drops. Growing from 100x80 to 120x90 gives
            // {100,0,120,90} and {0,80,120,90}, whose bounding rectangle is the whole client area.
            RECT right{ow, 0, cw, ch}, bottom{0, oh, cw, ch};
            invalidate(w, &right, true);
            invalidate(w, &bottom, true);
        }
    }
    // The backend learns the new geometry before the program gets WM_SIZE. Sending comes last,
    // since the window may be gone when it returns.
    backend().window_geometry(w);
    if (changed || always_size) send_size(w);
}

BarGeometry bar_geometry(const Window& w, int bar) {
    SysMetrics m = metrics();
    RECT r = w.bar_rect(bar, m);
    BarGeometry g;
    g.length = bar == SB_VERT ? r.bottom - r.top : r.right - r.left;
    int thick = bar == SB_VERT ? m.cxVScroll : m.cyHScroll;
    // On a bar too short for two full arrows, each takes half of it.
    g.arrow = std::min(thick, g.length / 2);
    const ScrollBar& sb = w.bars[bar];
    int trough = g.length - 2 * g.arrow;
    g.thumb_size = thick;
    // No thumb without room for it or with an empty range; this also keeps the division below from
    // dividing by zero.
    g.has_thumb = trough >= thick && sb.max > sb.min;
    if (g.has_thumb) {
        long span = trough - thick;
        // With length 200, thickness 16 and range 0 to 100, the thumb can travel 200 - 32 - 16 =
        // 152 pixels, so position 50 puts it at 16 + 76 = 92.
        g.thumb_start = g.arrow + static_cast<int>(span * (sb.pos - sb.min) / (sb.max - sb.min));
    }
    return g;
}

BarHit bar_hit(const BarGeometry& g, int offset) {
    // The arrows are tested first. On the 200-pixel bar with its thumb at 92, offsets 0 to 15 are
    // line up, 184 to 199 line down and 92 to 107 the thumb.
    if (offset < g.arrow) return BarHit::LineUp;
    if (offset >= g.length - g.arrow) return BarHit::LineDown;
    if (g.has_thumb) {
        if (offset < g.thumb_start) return BarHit::PageUp;
        if (offset >= g.thumb_start + g.thumb_size) return BarHit::PageDown;
        return BarHit::Thumb;
    }
    // Without a thumb, the middle of the bar divides the two page areas.
    return offset < g.length / 2 ? BarHit::PageUp : BarHit::PageDown;
}

int bar_position_at(const BarGeometry& g, const ScrollBar& sb, int thumb_start) {
    int span = g.length - 2 * g.arrow - g.thumb_size;
    if (span <= 0 || sb.max <= sb.min) return sb.min;
    int off = std::clamp(thumb_start - g.arrow, 0, span);
    long range = sb.max - sb.min;
    // The reverse of the thumb placement in bar_geometry, rounded to the nearest position by
    // adding half the span: a thumb at 92 gives (76 * 100 + 76) / 152 = 50.
    return sb.min + static_cast<int>((off * range + span / 2) / span);
}

// ------------------------------------------------------------------ user actions
void on_outer_changed(HWND hwnd, const RECT& outer) {
    Window* w = find_window(hwnd);
    if (!w) return;
    RECT held = outer;
    hold_to_minimum(*w, held);
    bool sized = (held.right - held.left) != (w->outer.right - w->outer.left) ||
                 (held.bottom - held.top) != (w->outer.bottom - w->outer.top);
    w->outer = held;
    // A pure move needs no new layout. For a minimized window only the outer rectangle is kept,
    // and on_restore lays it out.
    if (sized && !w->iconic) relayout(*w, false);
}

void on_close_button(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return;
    // A dialog gets its cancel command at once, while another window gets a posted WM_SYSCOMMAND
    // that its procedure can still act on.
    if (w->is_dialog)
        on_dialog_command(hwnd, IDCANCEL);
    else
        post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void on_menu_command(HWND hwnd, UINT id) {
    Window* w = find_window(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    MenuItem* it = m ? m->find(id) : nullptr;
    // An unknown, grayed or disabled item posts nothing.
    if (!it || (it->flags & (MF_GRAYED | MF_DISABLED))) return;
    post(hwnd, WM_COMMAND, id, 0);
}

void on_scroll(HWND hwnd, int bar, WPARAM code, int pos) {
    Window* w = find_window(hwnd);
    if (!w || !w->bars[bar].visible) return;
    // Sent at once, not posted. Only the low 16 bits of the position travel: 70000 arrives as
    // 4464.
    send(*w, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code, MAKELONG(static_cast<WORD>(pos), 0));
}

void on_minimize(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w || w->iconic) return;
    // Set before the message goes out: while it holds, send_size sends nothing and next_message
    // makes no paints for the window.
    w->iconic = true;
    backend().window_shown(*w);
    send(*w, WM_SIZE, SIZE_MINIMIZED, 0);
}

void on_restore(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w || !w->iconic) return;
    // Cleared before the layout, as send_size does nothing for a minimized window. The layout is
    // told to send WM_SIZE even if the client size is the same as before.
    w->iconic = false;
    backend().window_shown(*w);
    relayout(*w, true);
    invalidate(*w, nullptr, true);
}

void on_key(HWND hwnd, WPARAM vk, bool ctrl, bool alt) {
    if (!find_window(hwnd)) return;
    // The message itself does not carry the Ctrl state; default_key reads it from the model when
    // the message is handled.
    model().ctrl_down = ctrl;
    // F10 is a system key even without Alt, but only a real Alt sets the flag in the message.
    bool sys = alt || vk == VK_F10;
    post(hwnd, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt ? KF_ALTDOWN_BIT : 0);
}

void on_alt_alone(HWND hwnd) {
    if (find_window(hwnd)) post(hwnd, WM_SYSKEYUP, VK_MENU, 0);
}

namespace {

// The scroll bar and code of a scroll key; false for any other key.
bool scroll_key(WPARAM vk, bool ctrl, int& bar, WPARAM& code) {
    struct Key {
        WPARAM vk;
        int bar;
        WPARAM code;
        bool ctrl_horizontal;
    };
    static constexpr Key keys[] = {
        {VK_UP, SB_VERT, SB_LINEUP, false},     {VK_DOWN, SB_VERT, SB_LINEDOWN, false},
        {VK_LEFT, SB_HORZ, SB_LINELEFT, false}, {VK_RIGHT, SB_HORZ, SB_LINERIGHT, false},
        {VK_PRIOR, SB_VERT, SB_PAGEUP, true},   {VK_NEXT, SB_VERT, SB_PAGEDOWN, true},
        {VK_HOME, SB_VERT, SB_TOP, true},       {VK_END, SB_VERT, SB_BOTTOM, true},
    };
    for (const Key& k : keys)
        if (k.vk == vk) {
            // Ctrl turns the paging, Home and End keys to the horizontal bar: Ctrl+Home gives
            // SB_HORZ with SB_TOP. The arrow keys keep their own bar.
            bar = k.ctrl_horizontal && ctrl ? SB_HORZ : k.bar;
            code = k.code;
            return true;
        }
    return false;
}

} // namespace

LRESULT default_key(Window& w, UINT msg, WPARAM vk, LPARAM lp) {
    HWND h = w.handle;
    if (msg == WM_KEYDOWN) {
        int bar;
        WPARAM code;
        // bar and code are set only when scroll_key returns true, so that call must stay first in
        // the condition.
        if (!scroll_key(vk, model().ctrl_down, bar, code) || !w.bars[bar].visible) return 0;
        on_scroll(h, bar, code, 0);
        // Ends the scroll as a click on the bar would. on_scroll looks the window up again, so
        // nothing is sent if the first message destroyed it.
        on_scroll(h, bar, SB_ENDSCROLL, 0);
        return 0;
    }
    if (w.is_dialog) return 0;
    if (msg == WM_SYSKEYDOWN && vk == VK_F4 && (lp & KF_ALTDOWN_BIT))
        post(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    else if ((msg == WM_SYSKEYDOWN && vk == VK_F10) || (msg == WM_SYSKEYUP && vk == VK_MENU))
        post(h, WM_SYSCOMMAND, SC_KEYMENU, 0);
    return 0;
}

void on_mouse_client(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return;
    HCURSOR c = w->cursor;
    if (!c) c = LoadCursor(nullptr, IDC_ARROW);
    // Moves under an unchanged cursor add nothing to the cursor history.
    if (c != model().current_cursor) show_cursor(c);
}

void on_focus(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (w) send(*w, WM_SETFOCUS, 0, 0);
}

void on_dialog_command(HWND dlg, int id) {
    Window* w = find_window(dlg);
    // Once the dialog has ended, further commands are dropped, so its procedure cannot be asked to
    // end it twice from here.
    if (!w || !w->is_dialog || w->ended) return;
    send(*w, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)), 0);
}

void on_dialog_enter(HWND dlg) {
    Window* w = find_window(dlg);
    if (!w) return;
    // Without a default button, Enter counts as IDOK.
    on_dialog_command(dlg, w->def_button ? w->def_button : IDOK);
}

UINT menu_item_by_keys(HWND hwnd, const char* letters) {
    Window* w = find_window(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    // Two letters are needed, one for the popup and one for the item; further ones are ignored. 0
    // means that nothing was reached.
    if (!m || letters == nullptr || letters[0] == 0 || letters[1] == 0) return 0;
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    for (const Popup& p : m->popups) {
        if (access_letter(p.text) != lower(letters[0])) continue;
        for (const MenuItem& it : p.items)
            if (!(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) &&
                access_letter(it.text) == lower(letters[1]))
                return it.id;
        // The first popup with the letter decides; a later one with the same letter is not tried.
        return 0;
    }
    return 0;
}

HCURSOR show_cursor(HCURSOR c) {
    Model& m = model();
    HCURSOR old = m.current_cursor;
    m.current_cursor = c;
    m.cursor_history.push_back(c);
    backend().show_cursor(c);
    return old;
}

static bool glob_ci(const char* p, const char* s) {
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*')
                ++p;
            if (p[1] == 0) return true;
            // Tries the rest of the pattern at each remaining character: "*.jpg" fails on
            // "a.b.JPG" at ".b" and matches at ".JPG". The empty tail can be left out, since the
            // rest starts with something that needs a character.
            for (; *s; ++s)
                if (glob_ci(p + 1, s)) return true;
            return false;
        }
        // Needed before '?' is accepted, which would otherwise match the terminator and step past
        // the end.
        if (*s == 0) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s)))
            return false;
        ++s;
    }
    return *s == 0;
}

bool pattern_matches(const std::string& patterns, const std::string& name) {
    std::size_t start = 0;
    // For "*.jpg;*.jpeg" start goes 0, 6, 13 and the loop ends, as the length is 12. Empty pieces,
    // such as after a final ';', match nothing.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string p = patterns.substr(start, end - start);
        while (!p.empty() && p.front() == ' ')
            p.erase(p.begin());
        while (!p.empty() && p.back() == ' ')
            p.pop_back();
        // "*.*" is every name, with or without a dot, as the old dialogs had it.
        if (p == "*.*" || (!p.empty() && glob_ci(p.c_str(), name.c_str()))) return true;
        start = end + 1;
    }
    return false;
}

} // namespace win::detail

namespace win {
void RegisterResources(const ResourceTable& table) {
    // Replaces the whole table; nothing registered earlier is merged in.
    detail::g_resources = table;
}
} // namespace win

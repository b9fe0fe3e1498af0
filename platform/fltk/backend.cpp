// The FLTK backend: the window model shown in real X11 windows.
//
// The window manager draws frame and caption, so the layer's outer window is
// the X window: menu bar, client area and the layer's own scroll bars.  The
// client area shows the model's client pixels; FLTK redraws it from them on
// every expose, so a paint is only needed where the program invalidates.
//
// A message box's window carries its text, exactly as the program passed it,
// and its caption in the UTF8_STRING properties _WKRV_TEXT and _WKRV_CAPTION,
// for programs that check what the user is told (xprop -id W _WKRV_TEXT).
#include "platform/fltk/fltk.h"
#include "platform/model.h"
#include "platform/windows.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win::detail {
namespace {

constexpr int kDialogFrame = 3;
constexpr int kWheelStep = 48; // pixels per notch of the mouse wheel
constexpr Fl_Font kSystemFont = FL_HELVETICA;

// Sizes at 96 dots per inch, scaled by the display's (see display_scale).
struct Sizes {
    double scale = 1.0;
    int menu_height = 25;
    int scroll_width = 17;
    int font_size = 14;
    int px(int at96) const { return static_cast<int>(at96 * scale + 0.5); }
};
Sizes g_sizes;

// The display's dots per inch: Xft.dpi of the X resources when set (as
// desktops set it), otherwise the screen's physical size.
double display_dpi() {
    if (const char* v = XGetDefault(fl_display, "Xft", "dpi")) {
        double d = std::atof(v);
        if (d > 0) return d;
    }
    int mm = DisplayWidthMM(fl_display, fl_screen);
    if (mm > 0) return DisplayWidth(fl_display, fl_screen) * 25.4 / mm;
    return 96.0;
}

// The scale in steps of a quarter, as desktops offer it (100 %, 125 %, ...):
// a screen whose size is reported a few per cent off 96 dpi stays at 1.
double display_scale() {
    double q = std::round(display_dpi() / 96.0 * 4.0) / 4.0;
    return std::max(1.0, q);
}

// FLTK draws "@" sequences in labels as symbols: double them to show them.
std::string literal_label(const std::string& s) {
    std::string r;
    for (char c : s) {
        r += c;
        if (c == '@') r += '@';
    }
    return r;
}

// An image of 32 x 32 ARGB pixels, blended onto a background or kept with alpha.
std::unique_ptr<Fl_RGB_Image> rgba_image(const std::vector<std::uint32_t>& argb,
                                         std::vector<uchar>& store) {
    store.resize(32 * 32 * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        store[i * 4 + 0] = static_cast<uchar>(argb[i] >> 16);
        store[i * 4 + 1] = static_cast<uchar>(argb[i] >> 8);
        store[i * 4 + 2] = static_cast<uchar>(argb[i]);
        store[i * 4 + 3] = static_cast<uchar>(argb[i] >> 24);
    }
    return std::make_unique<Fl_RGB_Image>(store.data(), 32, 32, 4);
}

class MainWin;

// Publishes a text on a shown window as a UTF8_STRING property, so that
// programs outside, such as tests, can read what the window shows without
// reading its pixels.
void set_text_property(Fl_Window* win, const char* name, const std::string& text) {
    if (!fl_display || !win->shown()) return;
    Atom prop = XInternAtom(fl_display, name, False);
    Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
    XChangeProperty(fl_display, fl_xid(win), prop, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
}

// The window manager's frame around a top-level X window: the child of the
// root that holds it (the window itself when no window manager runs).
::Window frame_of(::Window xid) {
    ::Window cur = xid;
    for (;;) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(fl_display, cur, &root, &parent, &kids, &n)) return cur;
        if (kids) XFree(kids);
        if (parent == 0 || parent == root) return cur;
        cur = parent;
    }
}

// The top-left corner of a shown window's frame, on the screen.
POINT frame_origin(Fl_Window& win) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(fl_display, frame_of(fl_xid(&win)), &a)) return {win.x(), win.y()};
    return {a.x, a.y};
}

// Whether the window manager shows the window as an icon: ICCCM's WM_STATE
// Iconic, or _NET_WM_STATE_HIDDEN.  Other unmaps (a window manager starting
// and framing the window, a switch of desktops) are no minimise.
bool iconic_on_screen(Fl_Window& win) {
    auto longs = [&](const char* name, std::vector<long>& out) {
        Atom prop = XInternAtom(fl_display, name, False), type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(fl_display, fl_xid(&win), prop, 0, 64, False, AnyPropertyType, &type,
                               &format, &n, &after, &data) == Success &&
            data && format == 32) {
            auto* v = reinterpret_cast<long*>(data);
            out.assign(v, v + n);
        }
        if (data) XFree(data);
    };
    std::vector<long> state, net;
    longs("WM_STATE", state);
    if (!state.empty() && state[0] == IconicState) return true;
    longs("_NET_WM_STATE", net);
    Atom hidden = XInternAtom(fl_display, "_NET_WM_STATE_HIDDEN", False);
    return std::find(net.begin(), net.end(), static_cast<long>(hidden)) != net.end();
}

// WM_NAME and WM_ICON_NAME in the text of ICCCM: Latin-1 (STRING) when the
// title has no other characters, compound text otherwise; FLTK 1.3 puts the
// title's UTF-8 bytes there as if they were Latin-1.  _NET_WM_NAME (UTF-8)
// stays FLTK's.
void set_wm_name(Fl_Window& win, const std::string& title) {
    if (!win.shown()) return;
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty tp{};
    if (Xutf8TextListToTextProperty(fl_display, list, 1, XStdICCTextStyle, &tp) < Success) return;
    XSetWMName(fl_display, fl_xid(&win), &tp);
    XSetWMIconName(fl_display, fl_xid(&win), &tp);
    XFree(tp.value);
}

// FLTK asks the window manager for static gravity, which keeps the client
// window where the program puts it and the frame above and left of it; as on
// Windows, the window's place is its frame's top-left corner (north-west
// gravity), and the user cannot make it smaller than its minimum tracking
// size.  FLTK writes these hints again whenever it sets a size range.
void set_size_hints(Fl_Window& win, int min_w, int min_h) {
    win.size_range(min_w, min_h);
    if (!win.shown()) return;
    XSizeHints* h = XAllocSizeHints();
    long supplied = 0;
    if (!h) return;
    XGetWMNormalHints(fl_display, fl_xid(&win), h, &supplied);
    h->flags |= PWinGravity | PMinSize;
    h->flags &= ~PMaxSize;
    h->win_gravity = NorthWestGravity;
    h->min_width = min_w;
    h->min_height = min_h;
    XSetWMNormalHints(fl_display, fl_xid(&win), h);
    XFree(h);
}

// ------------------------------------------------------------------ client area
class ClientArea : public Fl_Widget {
  public:
    HWND hwnd;
    ClientArea(HWND h, int X, int Y, int W, int H) : Fl_Widget(X, Y, W, H), hwnd(h) {
        box(FL_NO_BOX);
    }
    void draw() override {
        Window* w = find_window(hwnd);
        int X, Y, W, H;
        fl_clip_box(x(), y(), this->w(), h(), X, Y, W, H);
        if (W <= 0 || H <= 0) return;
        int fw = w ? w->client_w : 0, fh = w ? w->client_h : 0;
        // The part inside the model's pixels, then whatever lies outside them.
        int ix0 = std::max(X, x()), iy0 = std::max(Y, y());
        int ix1 = std::min(X + W, x() + fw), iy1 = std::min(Y + H, y() + fh);
        if (ix1 > ix0 && iy1 > iy0) {
            const uchar* p = &w->fb[(static_cast<std::size_t>(iy0 - y()) * fw + (ix0 - x())) * 3];
            fl_draw_image(p, ix0, iy0, ix1 - ix0, iy1 - iy0, 3, fw * 3);
        }
        fl_color(FL_WHITE);
        if (X + W > x() + fw) fl_rectf(std::max(X, x() + fw), Y, X + W - std::max(X, x() + fw), H);
        if (Y + H > y() + fh) fl_rectf(X, std::max(Y, y() + fh), W, Y + H - std::max(Y, y() + fh));
    }
    int handle(int e) override {
        switch (e) {
        case FL_ENTER:
        case FL_MOVE:
            on_mouse_client(hwnd);
            return 1;
        case FL_PUSH:
            return 1;
        default:
            return Fl_Widget::handle(e);
        }
    }
};

// ------------------------------------------------------------------ scroll bars
class ScrollBarWidget : public Fl_Widget {
  public:
    HWND hwnd;
    int bar;
    BarHit pressed = BarHit::LineUp;
    bool down = false, dragging = false;
    int grab = 0, drag_start = 0, track_pos = 0;

    ScrollBarWidget(HWND h, int b) : Fl_Widget(0, 0, 1, 1), hwnd(h), bar(b) {}
    ~ScrollBarWidget() override { Fl::remove_timeout(repeat_cb, this); }

    int along() const { return bar == SB_VERT ? Fl::event_y() - y() : Fl::event_x() - x(); }

    void arrow(int X, int Y, int W, int H, bool first, bool sunk) {
        fl_draw_box(sunk ? FL_DOWN_BOX : FL_UP_BOX, X, Y, W, H, FL_BACKGROUND_COLOR);
        fl_color(FL_BLACK);
        int cx = X + W / 2, cy = Y + H / 2, s = std::max(2, std::min(W, H) / 4);
        if (bar == SB_VERT) {
            if (first)
                fl_polygon(cx - s, cy + s / 2, cx + s, cy + s / 2, cx, cy - s / 2 - 1);
            else
                fl_polygon(cx - s, cy - s / 2, cx + s, cy - s / 2, cx, cy + s / 2 + 1);
        } else {
            if (first)
                fl_polygon(cx + s / 2, cy - s, cx + s / 2, cy + s, cx - s / 2 - 1, cy);
            else
                fl_polygon(cx - s / 2, cy - s, cx - s / 2, cy + s, cx + s / 2 + 1, cy);
        }
    }

    void draw() override {
        Window* w = find_window(hwnd);
        if (!w) return;
        BarGeometry g = bar_geometry(*w, bar);
        fl_color(fl_rgb_color(0xE0, 0xE0, 0xE0));
        fl_rectf(x(), y(), this->w(), h());
        bool v = bar == SB_VERT;
        auto part = [&](int off, int len, int& X, int& Y, int& W, int& H) {
            X = v ? x() : x() + off;
            Y = v ? y() + off : y();
            W = v ? this->w() : len;
            H = v ? len : h();
        };
        int X, Y, W, H;
        part(0, g.arrow, X, Y, W, H);
        arrow(X, Y, W, H, true, down && pressed == BarHit::LineUp);
        part(g.length - g.arrow, g.arrow, X, Y, W, H);
        arrow(X, Y, W, H, false, down && pressed == BarHit::LineDown);
        if (g.has_thumb) {
            int start = dragging ? drag_start : g.thumb_start;
            part(start, g.thumb_size, X, Y, W, H);
            fl_draw_box(FL_UP_BOX, X, Y, W, H, FL_BACKGROUND_COLOR);
        }
    }

    void send(WPARAM code, int pos = 0) { on_scroll(hwnd, bar, code, pos); }

    static WPARAM code_of(BarHit h) {
        switch (h) {
        case BarHit::LineUp:
            return SB_LINEUP;
        case BarHit::LineDown:
            return SB_LINEDOWN;
        case BarHit::PageUp:
            return SB_PAGEUP;
        case BarHit::PageDown:
            return SB_PAGEDOWN;
        case BarHit::Thumb:
            break;
        }
        return SB_ENDSCROLL;
    }

    static void repeat_cb(void* data) {
        auto* self = static_cast<ScrollBarWidget*>(data);
        Window* w = find_window(self->hwnd);
        if (!w || !self->down || self->dragging) return;
        // The trough repeats only until the thumb reaches the mouse.
        if (bar_hit(bar_geometry(*w, self->bar), self->along()) != self->pressed) {
            Fl::repeat_timeout(0.05, repeat_cb, data);
            return;
        }
        self->send(code_of(self->pressed));
        Fl::repeat_timeout(0.05, repeat_cb, data);
    }

    int handle(int e) override {
        Window* w = find_window(hwnd);
        if (!w) return 0;
        switch (e) {
        case FL_PUSH: {
            if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
            BarGeometry g = bar_geometry(*w, bar);
            pressed = bar_hit(g, along());
            down = true;
            if (pressed == BarHit::Thumb) {
                dragging = true;
                grab = along() - g.thumb_start;
                drag_start = g.thumb_start;
                track_pos = w->bars[bar].pos;
            } else {
                send(code_of(pressed));
                Fl::add_timeout(0.4, repeat_cb, this);
            }
            redraw();
            return 1;
        }
        case FL_DRAG: {
            if (!dragging) return 1;
            BarGeometry g = bar_geometry(*w, bar);
            int span = g.length - 2 * g.arrow - g.thumb_size;
            drag_start = std::clamp(along() - grab, g.arrow, g.arrow + std::max(0, span));
            int pos = bar_position_at(g, w->bars[bar], drag_start);
            if (pos != track_pos) {
                track_pos = pos;
                send(SB_THUMBTRACK, pos);
            }
            redraw();
            return 1;
        }
        case FL_RELEASE: {
            if (!down) return 1;
            Fl::remove_timeout(repeat_cb, this);
            bool was_drag = dragging;
            down = dragging = false;
            if (was_drag) send(SB_THUMBPOSITION, track_pos);
            if (find_window(hwnd)) send(SB_ENDSCROLL);
            redraw();
            return 1;
        }
        case FL_ENTER:
        case FL_MOVE:
            return 1;
        default:
            return Fl_Widget::handle(e);
        }
    }
};

// ------------------------------------------------------------------ main window
class MainWin : public Fl_Window {
  public:
    HWND hwnd;
    // One menu bar for each line of the window's menu bar (see wrap_menu_bar).
    std::vector<Fl_Menu_Bar*> menu_rows;
    std::vector<std::size_t> row_breaks;
    ClientArea* client = nullptr;
    ScrollBarWidget* bars[2] = {nullptr, nullptr};
    Fl_Box* corner = nullptr;
    std::vector<Fl_Menu_Item> items;
    std::vector<std::pair<std::size_t, UINT>> item_ids; // index in items, command id
    std::vector<std::size_t> row_starts;                // index in items of each row's first title
    std::vector<std::string> labels;
    bool applying = false; // the model is setting the size
    bool hiding = false;
    bool alt_alone = false; // Alt is down and no other key has come since
    std::vector<uchar> icon_store;
    std::unique_ptr<Fl_RGB_Image> icon_image;

    MainWin(Window& w)
        : Fl_Window(w.outer.left, w.outer.top, std::max(1, w.outer.right - w.outer.left),
                    std::max(1, w.outer.bottom - w.outer.top)),
          hwnd(w.handle) {
        copy_label(w.title.c_str());
        xclass("wkrv");
        client = new ClientArea(hwnd, 0, w.menu_h, 1, 1);
        bars[SB_HORZ] = new ScrollBarWidget(hwnd, SB_HORZ);
        bars[SB_VERT] = new ScrollBarWidget(hwnd, SB_VERT);
        corner = new Fl_Box(0, 0, 1, 1);
        corner->box(FL_FLAT_BOX);
        corner->color(FL_BACKGROUND_COLOR);
        end();
        resizable(nullptr);
        callback(close_cb, this);
        if (const IconObj* io = find_icon(w.icon); io && io->res) {
            icon_image = rgba_image(icon_argb(*io->res), icon_store);
            icon(icon_image.get());
        }
        if (w.menu) build_menu(w);
        layout(w);
    }

    Fl_Menu_Bar* new_row() {
        auto* bar = new Fl_Menu_Bar(0, 0, 1, g_sizes.menu_height);
        bar->box(FL_FLAT_BOX);
        bar->color(FL_WHITE);
        bar->textfont(kSystemFont);
        bar->textsize(g_sizes.font_size);
        bar->down_box(FL_FLAT_BOX);
        return bar;
    }

    void add_popup(const Popup& p) {
        labels.push_back(literal_label(p.text));
        Fl_Menu_Item sub{};
        sub.text = labels.back().c_str();
        sub.flags = FL_SUBMENU;
        sub.labelfont_ = kSystemFont;
        sub.labelsize_ = g_sizes.font_size;
        items.push_back(sub);
        for (auto& it : p.items) {
            if (it.flags & MF_SEPARATOR) {
                if (items.back().text && !(items.back().flags & FL_SUBMENU))
                    items.back().flags |= FL_MENU_DIVIDER;
                continue;
            }
            labels.push_back(literal_label(it.text));
            Fl_Menu_Item mi{};
            mi.text = labels.back().c_str();
            mi.callback_ = item_cb;
            mi.user_data_ = reinterpret_cast<void*>(static_cast<fl_intptr_t>(it.id));
            mi.labelfont_ = kSystemFont;
            mi.labelsize_ = g_sizes.font_size;
            item_ids.emplace_back(items.size(), it.id);
            items.push_back(mi);
        }
        items.push_back(Fl_Menu_Item{});
    }

    // The items of every line: its pop-ups, then the line's end.
    void build_menu(Window& w) {
        Menu* m = find_menu(w.menu);
        if (!m) return;
        std::size_t count = 0;
        for (auto& p : m->popups)
            count += p.items.size() + 3;
        labels.clear();
        labels.reserve(count); // FLTK keeps pointers into these strings
        items.clear();
        items.reserve(count);
        item_ids.clear();
        row_starts.clear();
        row_breaks = w.menu_breaks;
        for (std::size_t p = 0; p < m->popups.size(); ++p) {
            bool starts_row =
                p == 0 || std::find(row_breaks.begin(), row_breaks.end(), p) != row_breaks.end();
            if (starts_row) {
                if (p > 0) items.push_back(Fl_Menu_Item{});
                row_starts.push_back(items.size());
            }
            add_popup(m->popups[p]);
        }
        items.push_back(Fl_Menu_Item{});
        sync_menu();
        begin();
        while (menu_rows.size() < row_starts.size())
            menu_rows.push_back(new_row());
        end();
        while (menu_rows.size() > row_starts.size()) {
            Fl::delete_widget(menu_rows.back());
            menu_rows.pop_back();
        }
        for (std::size_t r = 0; r < menu_rows.size(); ++r)
            menu_rows[r]->menu(&items[row_starts[r]]);
    }

    // Check marks and graying from the model.
    void sync_menu() {
        Window* w = find_window(hwnd);
        Menu* m = w ? find_menu(w->menu) : nullptr;
        if (!m) return;
        for (auto& [index, id] : item_ids) {
            MenuItem* it = m->find(id);
            if (!it) continue;
            Fl_Menu_Item& mi = items[index];
            int keep = mi.flags & FL_MENU_DIVIDER;
            mi.flags = keep;
            if (it->flags & MF_CHECKED) mi.flags |= FL_MENU_TOGGLE | FL_MENU_VALUE;
            if (it->flags & (MF_GRAYED | MF_DISABLED)) mi.flags |= FL_MENU_INACTIVE;
        }
        for (Fl_Menu_Bar* bar : menu_rows)
            bar->redraw();
    }

    // The keyboard in the menu bar: the first menu opens, and the arrow keys,
    // Enter and Escape work it as they do after Alt and a title's letter.
    void enter_menu_bar() {
        if (menu_rows.empty()) return;
        Fl_Menu_Bar* bar = menu_rows[0];
        const Fl_Menu_Item* v = bar->menu()->pulldown(bar->x(), bar->y(), bar->w(), bar->h(),
                                                      bar->menu(), bar, nullptr, 1);
        if (v) bar->picked(v);
    }

    static void item_cb(Fl_Widget* wdg, void* data) {
        auto* self = static_cast<MainWin*>(wdg->window());
        auto id = static_cast<UINT>(reinterpret_cast<fl_intptr_t>(data));
        HWND h = self->hwnd;
        self->sync_menu(); // FLTK has flipped the toggle; the program decides
        if (id) on_menu_command(h, id);
    }

    static void close_cb(Fl_Widget*, void* data) {
        auto* self = static_cast<MainWin*>(data);
        // Escape is no close command in this system.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        on_close_button(self->hwnd);
    }

    void layout(Window& w) {
        SysMetrics m = detail::metrics();
        if (w.menu && w.menu_breaks != row_breaks) build_menu(w);
        for (std::size_t r = 0; r < menu_rows.size(); ++r)
            menu_rows[r]->resize(0, static_cast<int>(r) * m.cyMenu, this->w(), m.cyMenu);
        POINT o = w.client_origin();
        client->resize(o.x, o.y, w.client_w, w.client_h);
        for (int b : {SB_HORZ, SB_VERT}) {
            if (w.bars[b].visible) {
                RECT r = w.bar_rect(b, m);
                bars[b]->resize(r.left, r.top, r.right - r.left, r.bottom - r.top);
                bars[b]->show();
            } else {
                bars[b]->hide();
            }
        }
        if (w.bars[SB_HORZ].visible && w.bars[SB_VERT].visible) {
            corner->resize(o.x + w.client_w, o.y + w.client_h, m.cxVScroll, m.cyHScroll);
            corner->show();
        } else {
            corner->hide();
        }
        redraw();
    }

    void resize(int X, int Y, int W, int H) override {
        Fl_Window::resize(X, Y, W, H);
        if (!applying) {
            // The window's place is its frame's, as on Windows.
            POINT o = shown() ? frame_origin(*this) : POINT{X, Y};
            on_outer_changed(hwnd, RECT{o.x, o.y, o.x + W, o.y + H});
        }
        if (Window* w = find_window(hwnd)) layout(*w);
    }

    int handle(int e) override {
        Window* w = find_window(hwnd);
        switch (e) {
        case FL_ENTER:
        case FL_MOVE:
            if (w && !Fl::event_inside(client)) {
                HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
                if (model().current_cursor != arrow) show_cursor(arrow);
            }
            break;
        case FL_SHOW:
            if (w && w->iconic && !iconic_on_screen(*this)) on_restore(hwnd);
            break;
        case FL_MOUSEWHEEL:
            if (w && wheel(*w)) return 1;
            break;
        case FL_PUSH:
            alt_alone = false;
            break;
        case FL_KEYUP:
            if (is_alt(Fl::event_key()) && alt_alone && w) {
                alt_alone = false;
                on_alt_alone(hwnd);
                return 1;
            }
            break;
        case FL_KEYBOARD:
            if (is_alt(Fl::event_key())) {
                alt_alone = true;
                return 1;
            }
            alt_alone = false;
            if (Fl_Window::handle(e)) return 1; // the menu's keys first
            return w && key() ? 1 : 0;
        case FL_SHORTCUT:
            if (Fl_Window::handle(e)) return 1; // the menu's keys first
            return w && key() ? 1 : 0;
        default:
            break;
        }
        return Fl_Window::handle(e);
    }

    static bool is_alt(int k) { return k == FL_Alt_L || k == FL_Alt_R; }

    // The wheel moves the picture as a thumb dropped a step further would:
    // one scroll per notch, however large the picture.
    bool wheel(Window& w) {
        int bar = Fl::event_dy() != 0 && !Fl::event_shift() ? SB_VERT : SB_HORZ;
        int notches = Fl::event_dy() != 0 ? Fl::event_dy() : Fl::event_dx();
        const ScrollBar& sb = w.bars[bar];
        if (!sb.visible || notches == 0) return false;
        int pos = std::clamp(sb.pos + notches * kWheelStep, sb.min, sb.max);
        on_scroll(hwnd, bar, SB_THUMBPOSITION, pos);
        if (find_window(hwnd)) on_scroll(hwnd, bar, SB_ENDSCROLL, 0);
        return true;
    }

    // Keys go to the window as Windows' virtual keys: the scroll keys, F10,
    // and Alt+F4 (other keys with Alt are the menu bar's).
    bool key() {
        static constexpr std::pair<int, WPARAM> keys[] = {
            {FL_Up, VK_UP},       {FL_Down, VK_DOWN},     {FL_Left, VK_LEFT},
            {FL_Right, VK_RIGHT}, {FL_Page_Up, VK_PRIOR}, {FL_Page_Down, VK_NEXT},
            {FL_Home, VK_HOME},   {FL_End, VK_END},       {FL_F + 4, VK_F4},
            {FL_F + 10, VK_F10},
        };
        bool alt = Fl::event_state(FL_ALT | FL_META) != 0;
        for (auto [fl, vk] : keys) {
            if (Fl::event_key() != fl || (alt && vk != VK_F4) || (!alt && vk == VK_F4)) continue;
            on_key(hwnd, vk, Fl::event_ctrl() != 0, alt);
            return true;
        }
        return false;
    }
};

// ------------------------------------------------------------------ dialogs
class DialogWin : public Fl_Window {
  public:
    HWND hwnd;
    bool framed;
    std::vector<std::string> labels;
    std::vector<std::vector<uchar>> stores;
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;

    DialogWin(Window& d)
        : Fl_Window(d.outer.left, d.outer.top, std::max(1, d.outer.right - d.outer.left),
                    std::max(1, d.outer.bottom - d.outer.top)),
          hwnd(d.handle), framed(d.frame_x > 0) {
        copy_label(d.title.c_str());
        if ((d.style & WS_CAPTION) != WS_CAPTION) clear_border();
        set_modal();
        labels.reserve(d.controls.size());
        POINT o = d.client_origin();
        for (const Control& c : d.controls) {
            int X = o.x + c.rect.left, Y = o.y + c.rect.top;
            int W = c.rect.right - c.rect.left, H = c.rect.bottom - c.rect.top;
            labels.push_back(literal_label(c.text));
            const char* text = labels.back().c_str();
            switch (c.kind) {
            case DialogControl::Icon: {
                const IconObj* io = find_icon(c.icon);
                if (!io || !io->res) break;
                auto* b = new Fl_Box(X, Y, 32, 32);
                b->box(FL_NO_BOX);
                stores.emplace_back();
                images.push_back(rgba_image(icon_argb(*io->res), stores.back()));
                b->image(images.back().get());
                break;
            }
            case DialogControl::LeftText:
            case DialogControl::CenteredText:
            case DialogControl::RightText: {
                auto* b = new Fl_Box(X, Y, W, H, text);
                b->box(FL_NO_BOX);
                b->labelfont(kSystemFont);
                b->labelsize(g_sizes.font_size);
                Fl_Align a = FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_CLIP;
                if (c.kind == DialogControl::LeftText) a |= FL_ALIGN_LEFT;
                if (c.kind == DialogControl::RightText) a |= FL_ALIGN_RIGHT;
                b->align(a);
                break;
            }
            case DialogControl::PushButton:
            case DialogControl::DefPushButton: {
                Fl_Button* b = c.kind == DialogControl::DefPushButton
                                   ? new Fl_Return_Button(X, Y, W, H, text)
                                   : new Fl_Button(X, Y, W, H, text);
                b->labelfont(kSystemFont);
                b->labelsize(g_sizes.font_size);
                b->callback(button_cb, reinterpret_cast<void*>(static_cast<fl_intptr_t>(c.id)));
                break;
            }
            }
        }
        end();
        callback(close_cb, this);
    }

    static void button_cb(Fl_Widget* wdg, void* data) {
        auto* self = static_cast<DialogWin*>(wdg->window());
        on_dialog_command(self->hwnd, static_cast<int>(reinterpret_cast<fl_intptr_t>(data)));
    }
    static void close_cb(Fl_Widget*, void* data) {
        // Escape and the window manager's close both mean Cancel.
        on_dialog_command(static_cast<DialogWin*>(data)->hwnd, IDCANCEL);
    }
    int handle(int e) override {
        if (e == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            if (Fl_Window::handle(e)) return 1; // a default button took it
            on_dialog_enter(hwnd);
            return 1;
        }
        return Fl_Window::handle(e);
    }
    void draw() override {
        Fl_Window::draw();
        if (framed) {
            fl_color(FL_BLACK);
            fl_rect(0, 0, w(), h());
            fl_draw_box(FL_UP_FRAME, 1, 1, w() - 2, h() - 2, FL_BACKGROUND_COLOR);
        }
    }
};

// A message box: the text, and buttons for the type.
class MessageWin : public Fl_Window {
  public:
    int result = 0;
    int cancel_result;
    std::string text;
    MessageWin(int W, int H, const char* caption, int cancel)
        : Fl_Window(W, H), cancel_result(cancel) {
        copy_label(caption);
        set_modal();
        callback(close_cb, this);
    }
    static void close_cb(Fl_Widget*, void* data) {
        auto* self = static_cast<MessageWin*>(data);
        self->result = self->cancel_result;
    }
    static void button_cb(Fl_Widget* wdg, void* data) {
        static_cast<MessageWin*>(wdg->window())->result =
            static_cast<int>(reinterpret_cast<fl_intptr_t>(data));
    }
};

std::string ci_pattern(const std::string& windows_patterns) {
    // "*.jpg;*.jpeg" -> "{*.[jJ][pP][gG],*.[jJ][pP][eE][gG]}": the names match
    // without regard to letter case, as on the old file system.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= windows_patterns.size()) {
        std::size_t end = windows_patterns.find(';', start);
        if (end == std::string::npos) end = windows_patterns.size();
        std::string p = windows_patterns.substr(start, end - start), out;
        if (p == "*.*") p = "*";
        for (char c : p) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                out += '[';
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                out += ']';
            } else if (c == '{' || c == '}' || c == ',' || c == '[' || c == ']' || c == '(' ||
                       c == ')' || c == '\t') {
                out += '\\';
                out += c;
            } else if (c != ' ') {
                out += c;
            }
        }
        if (!out.empty()) parts.push_back(out);
        start = end + 1;
    }
    if (parts.empty()) return "*";
    if (parts.size() == 1) return parts[0];
    std::string r = "{";
    for (std::size_t i = 0; i < parts.size(); ++i)
        r += (i ? "," : "") + parts[i];
    return r + "}";
}

// Scales the geometry of every widget inside g by the display's scale,
// leaving FLTK's layout of each group to start again from there.
void scale_children(Fl_Group* g) {
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        c->Fl_Widget::resize(g_sizes.px(c->x()), g_sizes.px(c->y()), g_sizes.px(c->w()),
                             g_sizes.px(c->h()));
        if (Fl_Group* sub = c->as_group()) {
            scale_children(sub);
            sub->init_sizes();
        }
    }
}

template <class T> T* find_child(Fl_Group* g) {
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        if (auto* t = dynamic_cast<T*>(c)) return t;
        if (auto* sub = c->as_group())
            if (T* t = find_child<T>(sub)) return t;
    }
    return nullptr;
}

// The File Open dialog shows the program's descriptions ("JPEG Files (*.jpg)")
// while its file list uses the case-blind patterns.
struct ChooserFilters {
    Fl_File_Browser* list = nullptr;
    Fl_Choice* choice = nullptr;
    Fl_File_Input* name = nullptr;
    Fl_Callback* original = nullptr;
    void* original_data = nullptr;
    Fl_Callback* name_original = nullptr;
    void* name_original_data = nullptr;
    std::vector<std::pair<std::string, std::string>> shown_and_pattern;
    std::string directory;
    Fl_File_Chooser* chooser = nullptr;

    void apply() {
        if (!choice || !list) return;
        const char* t = choice->text();
        for (auto& [shown, pattern] : shown_and_pattern)
            if (t && shown == t) {
                list->filter(pattern.c_str());
                list->load(chooser->directory(), fl_casenumericsort);
            }
    }
    static void cb(Fl_Widget* w, void* data) {
        auto* self = static_cast<ChooserFilters*>(data);
        // A new filter rescans the list; the name typed so far stays.
        std::string typed = self->name && self->name->value() ? self->name->value() : "";
        if (self->original) self->original(w, self->original_data);
        self->apply();
        if (self->name) self->name->value(typed.c_str());
    }
    // The chooser follows each typed character.  It makes a relative name
    // absolute by selecting the whole field with the cursor at its start, so
    // that the next character would land before the path; the name is made
    // absolute here instead, in the directory shown, with the cursor where it
    // was.  And a lone "/" would take the chooser to its list of file systems
    // and empty the field, losing the slash: the root's slash waits for the
    // next character.
    static void name_cb(Fl_Widget* w, void* data) {
        auto* self = static_cast<ChooserFilters*>(data);
        Fl_File_Input* in = self->name;
        bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
        if (in && in->value()) {
            std::string v = in->value();
            if (v == "/" && !enter) return;
            const char* dir = self->chooser ? self->chooser->directory() : nullptr;
            if (!v.empty() && v[0] != '/' && v[0] != '~' && v[0] != '$' && dir && dir[0]) {
                std::string prefix = dir;
                if (prefix.back() != '/') prefix.push_back('/');
                int shift = static_cast<int>(prefix.size());
                int pos = in->position() + shift, mark = in->mark() + shift;
                in->value((prefix + v).c_str());
                in->position(pos, mark);
            }
        }
        if (self->name_original) self->name_original(w, self->name_original_data);
    }
};

// FLTK 1.3 keeps settings in files of Fl_Preferences.  Its file chooser keeps its settings (preview
// on or off, favourite folders) in an Fl_Preferences of the USER root, a private static member made
// by the first chooser.  That names its file from $HOME once, as
// $HOME/.fltk/fltk.org/filechooser.prefs, and the chooser's constructor
// stores the preview setting and flushes it at once, so the first File Open
// would write that file.  FLTK 1.3 has no preferences kept only in memory
// (Fl_Preferences::MEMORY came with 1.4) and no way to hand the chooser other
// preferences; so a chooser is made while HOME names a place under which no
// file can be made (a path through /dev/null, not a folder for anyone,
// root included), and every write of those preferences fails quietly.
// HOME is the user's again as soon as the chooser is made.
class HomeAside {
  public:
    HomeAside() {
        if (const char* h = std::getenv("HOME")) saved_ = h;
        had_ = std::getenv("HOME") != nullptr;
        ::setenv("HOME", "/dev/null", 1);
    }
    ~HomeAside() {
        if (had_)
            ::setenv("HOME", saved_.c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    HomeAside(const HomeAside&) = delete;
    HomeAside& operator=(const HomeAside&) = delete;

  private:
    std::string saved_;
    bool had_ = false;
};

// ------------------------------------------------------------------ the backend
class FltkBackend final : public Backend {
  public:
    SysMetrics m{};
    std::map<std::uintptr_t, std::pair<std::vector<uchar>, std::unique_ptr<Fl_RGB_Image>>>
        cursor_images;

    FltkBackend() {
        g_sizes.scale = display_scale();
        g_sizes.menu_height = g_sizes.px(25);
        g_sizes.scroll_width = g_sizes.px(17);
        g_sizes.font_size = g_sizes.px(14);
        // The size of FLTK's own text, in the File Open dialog.
        FL_NORMAL_SIZE = static_cast<Fl_Fontsize>(g_sizes.font_size);
        fl_font(kSystemFont, g_sizes.font_size);
        // The average character width as dialog units know it.
        double w52 = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        int base_x = (static_cast<int>(w52 + 0.5) / 26 + 1) / 2;
        int base_y = fl_height();
        // SM_CXMIN: room for about 24 characters of the menu font; SM_CYMIN:
        // one line of menu bar.
        m = SysMetrics{0,
                       0,
                       0,
                       g_sizes.menu_height,
                       g_sizes.scroll_width,
                       g_sizes.scroll_width,
                       kDialogFrame,
                       kDialogFrame,
                       std::max(1, base_x),
                       std::max(1, base_y),
                       24 * std::max(1, base_x),
                       g_sizes.menu_height};
        Fl::add_system_handler(x_event, this);
        // FLTK reads its options (Fl::option) once, on the first call, from
        // $HOME/.fltk/fltk.org/fltk.prefs, and writes that file back when it
        // lacks their group; tooltips and text fields ask for them.  The
        // first call is made here, with HOME set aside as for the file
        // chooser (see HomeAside), so that nothing is written there.
        {
            HomeAside aside;
            Fl::option(Fl::OPTION_SHOW_TOOLTIPS);
        }
        Fl::visual(FL_RGB);
    }

    ~FltkBackend() override { Fl::remove_system_handler(x_event); }

    SysMetrics metrics() const override { return m; }

    // FLTK's menu bar draws a title 16 pixels wider than its text.
    int menu_title_width(const std::string& label) const override {
        fl_font(kSystemFont, g_sizes.font_size);
        return static_cast<int>(fl_width(strip_ampersands(label).c_str()) + 0.5) + 16;
    }
    void enter_menu_bar(Window& w) override {
        if (MainWin* mw = main_of(w)) mw->enter_menu_bar();
    }

    static MainWin* main_of_xid(::Window xid) {
        for (auto& [k, w] : model().windows) {
            MainWin* mw = main_of(*w);
            if (mw && mw->shown() && fl_xid(mw) == xid) return mw;
        }
        return nullptr;
    }

    // Events FLTK does not pass on.  An exposed part of the client area has
    // lost its pixels, as on Windows: it is invalidated and erased, and the
    // program paints it (after a failed open, only the background).  A change
    // of WM_STATE or _NET_WM_STATE is a minimise or a restore.
    static int x_event(void* event, void*) {
        auto* xe = static_cast<XEvent*>(event);
        if (xe->type != Expose && xe->type != PropertyNotify) return 0;
        MainWin* mw = main_of_xid(xe->xany.window);
        Window* w = mw ? find_window(mw->hwnd) : nullptr;
        if (!w) return 0;
        if (xe->type == Expose) {
            POINT o = w->client_origin();
            RECT r{xe->xexpose.x - o.x, xe->xexpose.y - o.y,
                   xe->xexpose.x - o.x + xe->xexpose.width,
                   xe->xexpose.y - o.y + xe->xexpose.height};
            r = RECT{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, w->client_w),
                     std::min(r.bottom, w->client_h)};
            if (r.right > r.left && r.bottom > r.top) invalidate(*w, &r, true);
            return 0;
        }
        Atom a = xe->xproperty.atom;
        if (a != XInternAtom(fl_display, "WM_STATE", False) &&
            a != XInternAtom(fl_display, "_NET_WM_STATE", False))
            return 0;
        bool iconic = iconic_on_screen(*mw);
        if (iconic && !w->iconic && w->visible) on_minimize(mw->hwnd);
        if (!iconic && w->iconic) on_restore(mw->hwnd);
        return 0;
    }

    // The hints of the minimum tracking size and north-west gravity.
    static void hint(MainWin& mw, const Window& w) {
        RECT least{0, 0, 0, 0};
        hold_to_minimum(w, least);
        set_size_hints(mw, least.right, least.bottom);
    }
    void screen_size(int& width, int& height) const override {
        int X, Y;
        Fl::screen_xywh(X, Y, width, height, 0);
    }

    static MainWin* main_of(Window& w) {
        return w.is_dialog ? nullptr : static_cast<MainWin*>(w.backend_data);
    }

    void window_created(Window& w) override {
        if (w.is_dialog) return;
        w.backend_data = new MainWin(w);
    }
    void window_destroyed(Window& w) override {
        if (MainWin* mw = main_of(w)) {
            mw->hiding = true;
            mw->hide();
            Fl::delete_widget(mw);
            w.backend_data = nullptr;
        }
    }
    void window_shown(Window& w) override {
        MainWin* mw = main_of(w);
        if (!mw) return;
        if (!w.visible) {
            mw->hiding = true;
            mw->hide();
            mw->hiding = false;
            return;
        }
        if (!mw->shown()) {
            mw->show();
            XWindowAttributes a{};
            XGetWindowAttributes(fl_display, fl_xid(mw), &a);
            XSelectInput(fl_display, fl_xid(mw), a.your_event_mask | PropertyChangeMask);
            hint(*mw, w);
            set_wm_name(*mw, w.title);
            place_at(*mw, w);
            if (w.iconic) mw->iconize();
        } else if (w.iconic) {
            mw->iconize();
        } else {
            mw->show();
        }
    }

    // FLTK creates a framed window at least 20 pixels below the top of the
    // screen, leaving room for a title bar that a window manager may add,
    // without telling the widget.  The window goes where the program put it;
    // the move reaches the server before the map is answered, so FLTK's own
    // look at the mapped window finds it in place.  A window manager that
    // frames the window still decides, and FLTK reports its choice back.
    static void place_at(MainWin& mw, const Window& w) {
        if (!fl_display) return;
        XMoveWindow(fl_display, fl_xid(&mw), w.outer.left, w.outer.top);
        XFlush(fl_display);
    }
    void window_geometry(Window& w) override {
        MainWin* mw = main_of(w);
        if (!mw) return;
        int X = w.outer.left, Y = w.outer.top;
        int W = std::max(1, w.outer.right - w.outer.left),
            H = std::max(1, w.outer.bottom - w.outer.top);
        if (!mw->shown()) {
            mw->applying = true;
            mw->resize(X, Y, W, H);
            mw->applying = false;
            mw->layout(w);
            return;
        }
        if (W != mw->w() || H != mw->h()) {
            mw->applying = true;
            mw->size(W, H);
            mw->applying = false;
            hint(*mw, w);
        }
        // The model's place is the frame's; with north-west gravity the
        // window manager puts the frame where the client window is asked to go.
        POINT o = frame_origin(*mw);
        if (o.x != X || o.y != Y) XMoveWindow(fl_display, fl_xid(mw), X, Y);
        mw->layout(w);
    }
    void window_title(Window& w) override {
        if (MainWin* mw = main_of(w)) {
            mw->copy_label(w.title.c_str());
            set_wm_name(*mw, w.title);
        }
    }
    void window_menu(Window& w) override {
        if (MainWin* mw = main_of(w)) mw->sync_menu();
    }
    void window_scroll(Window& w, int bar) override {
        if (MainWin* mw = main_of(w)) mw->bars[bar]->redraw();
    }
    void window_pixels(Window& w, const RECT& r) override {
        MainWin* mw = main_of(w);
        if (!mw || !mw->shown()) return;
        ClientArea* c = mw->client;
        c->damage(FL_DAMAGE_USER1, c->x() + r.left, c->y() + r.top, r.right - r.left,
                  r.bottom - r.top);
    }

    void apply_cursor(Fl_Window* win, HCURSOR h) {
        const CursorObj* c = find_cursor(h);
        if (c && c->res) {
            auto& slot = cursor_images[key(h)];
            if (!slot.second) slot.second = rgba_image(cursor_argb(*c->res), slot.first);
            win->cursor(slot.second.get(), c->res->hotX, c->res->hotY);
            return;
        }
        Fl_Cursor fc = FL_CURSOR_DEFAULT;
        if (c) {
            switch (c->system) {
            case 32513:
                fc = FL_CURSOR_INSERT;
                break;
            case 32514:
                fc = FL_CURSOR_WAIT;
                break;
            case 32515:
                fc = FL_CURSOR_CROSS;
                break;
            default:
                fc = FL_CURSOR_DEFAULT;
                break;
            }
        }
        win->cursor(fc);
    }
    void show_cursor(HCURSOR h) override {
        for (Fl_Window* win = Fl::first_window(); win; win = Fl::next_window(win))
            apply_cursor(win, h);
        // On screen before the caller goes on (a decode may follow at once).
        Fl::flush();
        if (fl_display) XSync(fl_display, False);
    }

    bool wait_for_input() override {
        if (Fl::first_window() == nullptr) return false;
        Fl::wait();
        return true;
    }

    template <class W> void run_modal(W* win, const std::function<bool()>& done) {
        win->show();
        while (win->shown() && !done()) {
            dispatch_pending();
            if (done()) break;
            Fl::wait();
        }
    }

    struct BoxButton {
        const char* label;
        int result;
    };
    // The buttons of a message box type, and the answer that closing it gives.
    static std::vector<BoxButton> box_buttons(UINT type, int& cancel) {
        switch (type & 0x0F) {
        case MB_OKCANCEL:
            cancel = IDCANCEL;
            return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
        case MB_YESNO:
            cancel = IDNO;
            return {{"&Yes", IDYES}, {"&No", IDNO}};
        case 3:
            cancel = IDCANCEL;
            return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
        default:
            cancel = IDOK;
            return {{"OK", IDOK}};
        }
    }

    int message_box(HWND owner, const std::string& text, const std::string& caption,
                    UINT type) override {
        std::string body = text;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.pop_back();
        body = literal_label(body);
        fl_font(kSystemFont, g_sizes.font_size);
        int tw = 0, th = 0;
        fl_measure(body.c_str(), tw, th, 0);
        const int widest = g_sizes.px(560);
        if (tw > widest) {
            tw = widest;
            th = 0;
            fl_measure(body.c_str(), tw, th, 0);
        }
        int cancel = IDOK;
        const std::vector<BoxButton> buttons = box_buttons(type, cancel);
        const int bw = g_sizes.px(80), bh = g_sizes.px(26), gap = g_sizes.px(10);
        int row =
            static_cast<int>(buttons.size()) * bw + (static_cast<int>(buttons.size()) - 1) * gap;
        int W = std::max(tw + g_sizes.px(60), row + g_sizes.px(40)),
            H = th + g_sizes.px(30) + bh + g_sizes.px(24);
        auto* win = new MessageWin(W, H, caption.c_str(), cancel);
        win->text = body;
        auto* label =
            new Fl_Box(g_sizes.px(24), g_sizes.px(18), W - g_sizes.px(36), th, win->text.c_str());
        label->box(FL_NO_BOX);
        label->labelfont(kSystemFont);
        label->labelsize(g_sizes.font_size);
        label->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
        int bx = (W - row) / 2;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            int by = H - bh - g_sizes.px(14);
            Fl_Button* b = i == 0 ? new Fl_Return_Button(bx, by, bw, bh, buttons[i].label)
                                  : new Fl_Button(bx, by, bw, bh, buttons[i].label);
            b->labelfont(kSystemFont);
            b->labelsize(g_sizes.font_size);
            b->callback(MessageWin::button_cb,
                        reinterpret_cast<void*>(static_cast<fl_intptr_t>(buttons[i].result)));
            bx += bw + gap;
        }
        win->end();
        place_over(win, owner);
        win->show();
        // The text as the program gave it (line feeds and all) and the caption.
        set_text_property(win, "_WKRV_TEXT", text);
        set_text_property(win, "_WKRV_CAPTION", caption);
        XFlush(fl_display);
        run_modal(win, [win] { return win->result != 0; });
        int result = win->result ? win->result : cancel;
        win->hide();
        delete win;
        return result;
    }

    void place_over(Fl_Window* win, HWND owner) {
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, 0);
        int cx = sx + sw / 2, cy = sy + sh / 2;
        if (Window* o = find_window(owner)) {
            cx = (o->outer.left + o->outer.right) / 2;
            cy = (o->outer.top + o->outer.bottom) / 2;
        }
        int X = std::clamp(cx - win->w() / 2, sx, std::max(sx, sx + sw - win->w()));
        int Y = std::clamp(cy - win->h() / 2, sy, std::max(sy, sy + sh - win->h()));
        win->position(X, Y);
    }

    // FLTK's filter list, "Name (pattern)\tName (pattern)", with the
    // case-blind patterns; the program's descriptions go into the hook.
    static std::string chooser_filter(const OpenFileRequest& r, ChooserFilters& hook) {
        std::string filter;
        for (auto& [desc, pattern] : r.filters) {
            std::string name = desc;
            std::size_t paren = name.find('(');
            if (paren != std::string::npos) name.erase(paren);
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            for (char& c : name)
                if (c == '\t' || c == '/' || c == '\\') c = ' ';
            std::string pat = ci_pattern(pattern);
            if (!filter.empty()) filter += '\t';
            filter += name + " (" + pat + ")";
            hook.shown_and_pattern.emplace_back(literal_label(desc), pat);
        }
        if (filter.empty()) filter.push_back('*'); // (a literal here trips GCC 12's -Wrestrict)
        return filter;
    }

    // The chooser, made with HOME set aside (see HomeAside), without its
    // preview (which shows only a folder icon for every file here), and
    // scaled to the display's text: the dialog and each of its controls alike
    // (children are placed in window coordinates).
    static std::unique_ptr<Fl_File_Chooser> make_chooser(const OpenFileRequest& r,
                                                         const std::string& filter) {
        std::unique_ptr<Fl_File_Chooser> fc;
        {
            HomeAside aside;
            fc = std::make_unique<Fl_File_Chooser>(r.directory.c_str(), filter.c_str(),
                                                   Fl_File_Chooser::SINGLE, r.title.c_str());
        }
        fc->preview(0);
        fc->previewButton->hide();
        fc->textsize(static_cast<Fl_Fontsize>(g_sizes.font_size));
        if (r.filter_index >= 1 && r.filter_index <= r.filters.size())
            fc->filter_value(static_cast<int>(r.filter_index) - 1);
        Fl_Window* fcw = fc->previewButton->window();
        if (g_sizes.scale > 1.0) {
            scale_children(fcw);
            fcw->Fl_Widget::resize(fcw->x(), fcw->y(), g_sizes.px(fcw->w()), g_sizes.px(fcw->h()));
            fcw->init_sizes();
        }
        return fc;
    }

    // The program's own descriptions in the filter choice, and the hooks on
    // the choice and the name field.
    static void hook_chooser(const OpenFileRequest& r, Fl_File_Chooser& fc, ChooserFilters& hook) {
        Fl_Window* fcw = fc.previewButton->window();
        hook.chooser = &fc;
        hook.directory = r.directory;
        hook.choice = find_child<Fl_Choice>(fcw);
        hook.list = find_child<Fl_File_Browser>(fcw);
        if (hook.choice && r.filters.size() > 0) {
            for (std::size_t i = 0; i < r.filters.size(); ++i) {
                int idx = static_cast<int>(i);
                if (idx < hook.choice->size() - 1)
                    hook.choice->replace(idx, hook.shown_and_pattern[i].first.c_str());
            }
            hook.original = hook.choice->callback();
            hook.original_data = hook.choice->user_data();
            hook.choice->callback(ChooserFilters::cb, &hook);
        }
        hook.name = find_child<Fl_File_Input>(fcw);
        if (hook.name) {
            hook.name_original = hook.name->callback();
            hook.name_original_data = hook.name->user_data();
            hook.name->callback(ChooserFilters::name_cb, &hook);
        }
    }

    std::optional<std::string> open_file(const OpenFileRequest& r) override {
        ChooserFilters hook;
        const std::string filter = chooser_filter(r, hook);
        std::unique_ptr<Fl_File_Chooser> made = make_chooser(r, filter);
        Fl_File_Chooser& fc = *made;
        hook_chooser(r, fc, hook);
        fc.directory(r.directory.c_str());
        if (!r.initial_name.empty()) fc.value(r.initial_name.c_str());
        if (find_window(r.owner)) place_over(fc.previewButton->window(), r.owner);
        // Showing rescans the directory, which puts the directory's path into
        // an empty name field; the dialog starts with the program's name,
        // empty unless it gave one.
        fc.show();
        hook.apply();
        if (r.initial_name.empty() && hook.name) hook.name->value("");
        while (fc.shown()) {
            dispatch_pending();
            Fl::wait();
        }
        const char* v = fc.count() > 0 ? fc.value() : nullptr;
        if (v == nullptr || *v == 0) return std::nullopt;
        return std::string(v);
    }

    void run_dialog(Window& d) override {
        auto* dw = new DialogWin(d);
        HWND h = d.handle;
        run_modal(dw, [h] {
            Window* w = find_window(h);
            return w == nullptr || w->ended;
        });
        dw->hide();
        delete dw;
    }
};

} // namespace

std::unique_ptr<Backend> make_fltk_backend(std::string* error) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        if (error) *error = "no display: DISPLAY is not set";
        return nullptr;
    }
    Display* d = XOpenDisplay(display);
    if (d == nullptr) {
        if (error) *error = std::string("cannot open display ") + display;
        return nullptr;
    }
    fl_open_display(d);
    return std::make_unique<FltkBackend>();
}

} // namespace win::detail

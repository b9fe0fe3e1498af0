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

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win::detail {
namespace {

constexpr int kMenuHeight = 25;
constexpr int kScrollWidth = 17;
constexpr int kDialogFrame = 3;
constexpr int kWheelStep = 48; // pixels per notch of the mouse wheel
constexpr Fl_Font kSystemFont = FL_HELVETICA;
constexpr int kSystemFontSize = 14;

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
    Fl_Menu_Bar* menubar = nullptr;
    ClientArea* client = nullptr;
    ScrollBarWidget* bars[2] = {nullptr, nullptr};
    Fl_Box* corner = nullptr;
    std::vector<Fl_Menu_Item> items;
    std::vector<std::pair<std::size_t, UINT>> item_ids; // index in items, command id
    std::vector<std::string> labels;
    bool applying = false; // the model is setting the size
    bool hiding = false;
    std::vector<uchar> icon_store;
    std::unique_ptr<Fl_RGB_Image> icon_image;

    MainWin(Window& w)
        : Fl_Window(w.outer.left, w.outer.top, std::max(1, w.outer.right - w.outer.left),
                    std::max(1, w.outer.bottom - w.outer.top)),
          hwnd(w.handle) {
        copy_label(w.title.c_str());
        xclass("wkrv");
        if (w.menu) {
            menubar = new Fl_Menu_Bar(0, 0, this->w(), kMenuHeight);
            menubar->box(FL_FLAT_BOX);
            menubar->color(FL_WHITE);
            menubar->textfont(kSystemFont);
            menubar->textsize(kSystemFontSize);
            menubar->down_box(FL_FLAT_BOX);
            build_menu(w);
        }
        client = new ClientArea(hwnd, 0, w.menu_h, 1, 1);
        bars[SB_HORZ] = new ScrollBarWidget(hwnd, SB_HORZ);
        bars[SB_VERT] = new ScrollBarWidget(hwnd, SB_VERT);
        corner = new Fl_Box(0, 0, 1, 1);
        corner->box(FL_FLAT_BOX);
        corner->color(FL_BACKGROUND_COLOR);
        end();
        resizable(nullptr);
        size_range(60, w.menu_h + 20);
        callback(close_cb, this);
        if (const IconObj* io = find_icon(w.icon); io && io->res) {
            icon_image = rgba_image(icon_argb(*io->res), icon_store);
            icon(icon_image.get());
        }
        layout(w);
    }

    void build_menu(Window& w) {
        Menu* m = find_menu(w.menu);
        if (!m) return;
        std::size_t count = 1;
        for (auto& p : m->popups)
            count += p.items.size() + 2;
        labels.clear();
        labels.reserve(count); // FLTK keeps pointers into these strings
        items.clear();
        items.reserve(count);
        for (auto& p : m->popups) {
            labels.push_back(literal_label(p.text));
            Fl_Menu_Item sub{};
            sub.text = labels.back().c_str();
            sub.flags = FL_SUBMENU;
            sub.labelfont_ = kSystemFont;
            sub.labelsize_ = kSystemFontSize;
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
                mi.labelsize_ = kSystemFontSize;
                item_ids.emplace_back(items.size(), it.id);
                items.push_back(mi);
            }
            items.push_back(Fl_Menu_Item{});
        }
        items.push_back(Fl_Menu_Item{});
        sync_menu();
        menubar->menu(items.data());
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
        if (menubar) menubar->redraw();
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
        if (menubar) menubar->resize(0, 0, this->w(), w.menu_h);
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
        if (!applying) on_outer_changed(hwnd, RECT{X, Y, X + W, Y + H});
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
        case FL_HIDE:
            if (!hiding && w && w->visible) on_minimize(hwnd);
            break;
        case FL_SHOW:
            if (w && w->iconic) on_restore(hwnd);
            break;
        case FL_MOUSEWHEEL:
            if (w && wheel(*w)) return 1;
            break;
        case FL_SHORTCUT:
        case FL_KEYBOARD:
            if (Fl_Window::handle(e)) return 1; // the menu's keys first
            return w && key(*w) ? 1 : 0;
        default:
            break;
        }
        return Fl_Window::handle(e);
    }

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

    // Keys act as clicks on the bars: arrows on their arrows, Page Up and
    // Page Down on the vertical trough (with Ctrl, the horizontal one).
    bool key(Window& w) {
        if (Fl::event_state(FL_ALT | FL_META)) return false;
        int bar;
        WPARAM code;
        switch (Fl::event_key()) {
        case FL_Up:
            bar = SB_VERT, code = SB_LINEUP;
            break;
        case FL_Down:
            bar = SB_VERT, code = SB_LINEDOWN;
            break;
        case FL_Left:
            bar = SB_HORZ, code = SB_LINELEFT;
            break;
        case FL_Right:
            bar = SB_HORZ, code = SB_LINERIGHT;
            break;
        case FL_Page_Up:
            bar = Fl::event_ctrl() ? SB_HORZ : SB_VERT, code = SB_PAGEUP;
            break;
        case FL_Page_Down:
            bar = Fl::event_ctrl() ? SB_HORZ : SB_VERT, code = SB_PAGEDOWN;
            break;
        default:
            return false;
        }
        if (!w.bars[bar].visible) return false;
        on_scroll(hwnd, bar, code, 0);
        if (find_window(hwnd)) on_scroll(hwnd, bar, SB_ENDSCROLL, 0);
        return true;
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
                b->labelsize(kSystemFontSize);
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
                b->labelsize(kSystemFontSize);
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

// ------------------------------------------------------------------ the backend
class FltkBackend final : public Backend {
  public:
    SysMetrics m{};
    std::map<std::uintptr_t, std::pair<std::vector<uchar>, std::unique_ptr<Fl_RGB_Image>>>
        cursor_images;

    FltkBackend() {
        fl_font(kSystemFont, kSystemFontSize);
        // The average character width as dialog units know it.
        double w52 = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        int base_x = (static_cast<int>(w52 + 0.5) / 26 + 1) / 2;
        int base_y = fl_height();
        m = SysMetrics{0,
                       0,
                       0,
                       kMenuHeight,
                       kScrollWidth,
                       kScrollWidth,
                       kDialogFrame,
                       kDialogFrame,
                       std::max(1, base_x),
                       std::max(1, base_y)};
        Fl::visual(FL_RGB);
    }

    SysMetrics metrics() const override { return m; }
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
        if (X != mw->x() || Y != mw->y() || W != mw->w() || H != mw->h()) {
            mw->applying = true;
            if (X == mw->x() && Y == mw->y())
                mw->size(W, H);
            else
                mw->resize(X, Y, W, H);
            mw->applying = false;
        }
        mw->layout(w);
    }
    void window_title(Window& w) override {
        if (MainWin* mw = main_of(w)) mw->copy_label(w.title.c_str());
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

    int message_box(HWND owner, const std::string& text, const std::string& caption,
                    UINT type) override {
        std::string body = text;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.pop_back();
        body = literal_label(body);
        fl_font(kSystemFont, kSystemFontSize);
        int tw = 0, th = 0;
        fl_measure(body.c_str(), tw, th, 0);
        if (tw > 560) {
            tw = 560;
            th = 0;
            fl_measure(body.c_str(), tw, th, 0);
        }
        struct Btn {
            const char* label;
            int result;
        };
        std::vector<Btn> buttons;
        int cancel = IDOK;
        switch (type & 0x0F) {
        case MB_OKCANCEL:
            buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
            cancel = IDCANCEL;
            break;
        case MB_YESNO:
            buttons = {{"&Yes", IDYES}, {"&No", IDNO}};
            cancel = IDNO;
            break;
        case 3:
            buttons = {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
            cancel = IDCANCEL;
            break;
        default:
            buttons = {{"OK", IDOK}};
            break;
        }
        const int bw = 80, bh = 26, gap = 10;
        int row =
            static_cast<int>(buttons.size()) * bw + (static_cast<int>(buttons.size()) - 1) * gap;
        int W = std::max(tw + 60, row + 40), H = th + 30 + bh + 24;
        auto* win = new MessageWin(W, H, caption.c_str(), cancel);
        win->text = body;
        auto* label = new Fl_Box(24, 18, W - 36, th, win->text.c_str());
        label->box(FL_NO_BOX);
        label->labelfont(kSystemFont);
        label->labelsize(kSystemFontSize);
        label->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
        int bx = (W - row) / 2;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            Fl_Button* b = i == 0 ? new Fl_Return_Button(bx, H - bh - 14, bw, bh, buttons[i].label)
                                  : new Fl_Button(bx, H - bh - 14, bw, bh, buttons[i].label);
            b->labelfont(kSystemFont);
            b->labelsize(kSystemFontSize);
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

    std::optional<std::string> open_file(const OpenFileRequest& r) override {
        // FLTK's filter list: "Name (pattern)\tName (pattern)".
        std::string filter;
        ChooserFilters hook;
        for (auto& [desc, pattern] : r.filters) {
            std::string name = desc;
            std::size_t paren = name.find('(');
            if (paren != std::string::npos) name.erase(paren);
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            for (char& c : name)
                if (c == '\t' || c == '/' || c == '\\') c = ' ';
            std::string pat = ci_pattern(pattern);
            std::string item = name + " (" + pat + ")";
            if (!filter.empty()) filter += '\t';
            filter += item;
            hook.shown_and_pattern.emplace_back(literal_label(desc), pat);
        }
        if (filter.empty()) filter.push_back('*'); // (a literal here trips GCC 12's -Wrestrict)
        Fl_File_Chooser fc(r.directory.c_str(), filter.c_str(), Fl_File_Chooser::SINGLE,
                           r.title.c_str());
        hook.chooser = &fc;
        hook.directory = r.directory;
        if (r.filter_index >= 1 && r.filter_index <= r.filters.size())
            fc.filter_value(static_cast<int>(r.filter_index) - 1);
        // Show the program's own descriptions in the filter choice.
        Fl_Window* fcw = fc.previewButton->window();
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
        fc.directory(r.directory.c_str());
        if (!r.initial_name.empty()) fc.value(r.initial_name.c_str());
        Window* owner = find_window(r.owner);
        if (owner) place_over(fcw, r.owner);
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

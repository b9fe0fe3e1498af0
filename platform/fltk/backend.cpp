// The FLTK backend: the window model shown in real X11 windows.
//
// The window manager draws frame and caption, so the layer's outer window is
// the X window: menu bar, client area and the layer's own scroll bars.  The
// client area shows the model's client pixels; FLTK redraws it from them on
// every expose, so a paint is only needed where the program invalidates.
//
// This file is the glue: the model's calls to the backend, onto the main
// window (main_window), the modal windows (dialogs, file_chooser), the X11
// properties (x11) and the sizes at the display's DPI (dpi).
#include "platform/fltk/fltk.h"
#include "platform/fltk/internal.h"
#include "platform/fltk/main_window.h"
#include "platform/windows.h"

#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win::detail {
namespace {

using namespace fltk;

class FltkBackend final : public Backend {
  public:
    SysMetrics m{};
    std::map<std::uintptr_t, std::pair<std::vector<uchar>, std::unique_ptr<Fl_RGB_Image>>>
        cursor_images;

    FltkBackend() {
        scale_to_display();
        m = font_metrics();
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
        if (xe->type == MapNotify || xe->type == ReparentNotify || xe->type == ConfigureNotify ||
            xe->type == PropertyNotify) {
            // Framed, shown or moved: a place asked for may not have been kept.
            if (MainWin* mw = main_of_xid(xe->xany.window); mw && mw->placing)
                mw->settle_place(frame_origin(*mw));
            if (xe->type != PropertyNotify) return 0;
        }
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
            watch_properties(*mw);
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
        mw.place(w.outer.left, w.outer.top);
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
        if (o.x != X || o.y != Y) mw->place(X, Y);
        mw->layout(w);
    }
    void window_title(Window& w) override {
        if (MainWin* mw = main_of(w)) {
            mw->copy_label(w.title.c_str());
            set_wm_name(*mw, w.title);
        }
    }
    void window_fullscreen(Window& w) override {
        if (MainWin* mw = main_of(w)) ask_fullscreen(*mw, w.fullscreen);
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
        Fl_Widget* c = mw->client;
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

    int message_box(HWND owner, const std::string& text, const std::string& caption,
                    UINT type) override {
        return fltk::message_box(owner, text, caption, type);
    }
    std::optional<std::string> open_file(const OpenFileRequest& r) override {
        return fltk::open_file(r);
    }
    void run_dialog(Window& d) override { fltk::run_dialog(d); }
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

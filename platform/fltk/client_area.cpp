// The main window's client area: the model's client pixels, redrawn from
// them on every expose; the mouse over it shows the class cursor.
#include "platform/fltk/internal.h"

#include <FL/fl_draw.H>

#include <algorithm>

namespace win::detail::fltk {
namespace {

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
        // Files dragged from a file manager (XDND): taken where the window
        // accepts them, and dropped as FLTK pastes them, a text/uri-list.
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_RELEASE:
            return accepts_files(hwnd) ? 1 : 0;
        case FL_DND_LEAVE:
            return 1;
        case FL_PASTE:
            on_drop_files(hwnd, paths_of_uri_list(Fl::event_text() ? Fl::event_text() : ""));
            return 1;
        default:
            return Fl_Widget::handle(e);
        }
    }
};

} // namespace

Fl_Widget* make_client_area(HWND hwnd, int x, int y) {
    return new ClientArea(hwnd, x, y, 1, 1);
}

} // namespace win::detail::fltk

// The layer's own scroll bars: arrows, trough and thumb drawn from the
// model's bar, clicks and drags sent as the scroll codes.
#include "platform/fltk/internal.h"

#include <FL/fl_draw.H>

#include <algorithm>

namespace win::detail::fltk {
namespace {

// Draws one scroll bar and turns mouse events on it into scroll codes for on_scroll. The window is
// kept as a handle and looked up again for each draw, event and timer call, and the geometry is
// worked out afresh from the model. A press starts either a thumb drag or a step with a repeat
// timer, and the release ends both.
class ScrollBarWidget : public Fl_Widget {
  public:
    HWND hwnd;
    int bar;
    BarHit pressed = BarHit::LineUp;
    bool down = false, dragging = false;
    // Pixels along the bar for the first two: mouse offset inside the thumb, and where the dragged
    // thumb is drawn. track_pos is the last scroll position taken during the drag.
    int grab = 0, drag_start = 0, track_pos = 0;

    ScrollBarWidget(HWND h, int b) : Fl_Widget(0, 0, 1, 1), hwnd(h), bar(b) {}
    // The timer holds a bare pointer to this widget, so it must not outlive it.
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
        // Turns an offset and a length along the bar into a rectangle across its full thickness,
        // so one calculation serves both directions.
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
            // While dragged, the thumb follows the mouse by pixels, not the position held in the
            // model.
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
        // Returning without a new timeout ends the repetition.
        if (!w || !self->down || self->dragging) return;
        // The trough repeats only until the thumb reaches the mouse.
        if (bar_hit(bar_geometry(*w, self->bar), self->along()) != self->pressed) {
            // The timer keeps running without scrolling, so the steps resume if the mouse comes
            // back to the pressed part.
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
                // Keeps the thumb from jumping to the mouse: with the thumb at 40 and a press at
                // 46, grab is 6, and a mouse at 60 puts the thumb at 54.
                grab = along() - g.thumb_start;
                drag_start = g.thumb_start;
                track_pos = w->bars[bar].pos;
            } else {
                send(code_of(pressed));
                // The first step is sent at once, the next after 0.4 s, then one every 0.05 s.
                Fl::add_timeout(0.4, repeat_cb, this);
            }
            redraw();
            return 1;
        }
        case FL_DRAG: {
            if (!dragging) return 1;
            BarGeometry g = bar_geometry(*w, bar);
            int span = g.length - 2 * g.arrow - g.thumb_size;
            // With length 200, arrows of 16 and a thumb of 40, span is 128 and the thumb start
            // stays in 16 to 144. A negative span counts as 0, because std::clamp needs its upper
            // bound no lower than its lower.
            drag_start = std::clamp(along() - grab, g.arrow, g.arrow + std::max(0, span));
            int pos = bar_position_at(g, w->bars[bar], drag_start);
            // Several pixels can give the same position, so a code goes out only when it changes.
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
            // SB_ENDSCROLL comes last, after a drag's final position, and only if the window still
            // exists then.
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

} // namespace

// The widget starts as 1 by 1 at the origin, so the caller has to size and place it. FLTK adds it
// to the group open at that moment, if there is one.
Fl_Widget* make_scroll_bar(HWND hwnd, int bar) {
    return new ScrollBarWidget(hwnd, bar);
}

} // namespace win::detail::fltk

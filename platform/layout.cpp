// Geometry: the client size from the outer rectangle, the menu bar's lines,
// the minimum tracking size, invalidation, and the scroll bars' parts.
#include "platform/model.h"

#include "platform/backend.h"
#include "platform/rect.h"

#include <cstring>

namespace win::detail {

// Works out where a window's parts lie and keeps its pixel buffer in step with its client size.
// set_frame_metrics fills in the frame and caption and wraps the menu bar; relayout subtracts
// these from the outer rectangle, so they must be set first. When the client size changes,
// relayout rebuilds the buffer, marks the newly exposed area for painting, informs the backend and
// then sends WM_SIZE. The scroll bar functions share one BarGeometry, measured along the bar from
// its start, for both hit tests and thumb positions.
RECT Window::bar_rect(int bar, const SysMetrics& m) const {
    POINT o = client_origin();
    if (bar == SB_VERT) return {o.x + client_w, o.y, o.x + client_w + m.cxVScroll, o.y + client_h};
    return {o.x, o.y + client_h, o.x + client_w, o.y + client_h + m.cyHScroll};
}

// A null r means the whole client area. The erase flag is only raised here, so a later call
// without erase does not cancel an earlier request for it.
void invalidate(Window& w, const RECT* r, bool erase) {
    RECT all{0, 0, w.client_w, w.client_h};
    RECT add = r ? intersect(*r, all) : all;
    if (is_empty(add)) return;
    w.update = unite(w.update, add);
    if (erase) w.erase = true;
}

void fill_client(Window& w, const RECT& r0, std::uint32_t rgb) {
    // Clipping keeps the writes inside fb, which holds exactly client_w * client_h * 3 bytes.
    RECT r = intersect(r0, RECT{0, 0, w.client_w, w.client_h});
    if (is_empty(r)) return;
    auto R = static_cast<std::uint8_t>(rgb >> 16), G = static_cast<std::uint8_t>(rgb >> 8),
         B = static_cast<std::uint8_t>(rgb);
    for (int y = r.top; y < r.bottom; ++y) {
        // Rows follow one another without padding: in a client 100 wide, the pixel at x 10, y 2
        // starts at byte (2 * 100 + 10) * 3 = 630.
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
    // Handles from new_handle lie above 0x10000, so values this small cannot be mistaken for brush
    // objects.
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
    // A COLORREF keeps red in the low byte, while the result has it in the high one: 0xFF8000
    // becomes 0x0080FF.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A WM_SIZE handler may resize the window and so get back here. The nested call only sets
// size_again, and the outer loop then sends the newest size. Eight rounds at most keep a handler
// that resizes every time from looping forever.
void send_size(Window& w) {
    if (w.iconic) return;
    if (w.size_depth > 0) {
        w.size_again = true;
        return;
    }
    HWND h = w.handle;
    for (int round = 0; round < 8; ++round) {
        w.size_again = false;
        ++w.size_depth;
        send(w, WM_SIZE, SIZE_RESTORED,
             MAKELONG(static_cast<WORD>(w.client_w), static_cast<WORD>(w.client_h)));
        // The handler may have destroyed the window, so it is looked up by handle before w is
        // touched again.
        Window* alive = find_window(h);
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
        // With a width of 100, titles of 40, 50 and 60 reach 90 and then 150, so index 2 starts
        // the second line. The x > 0 test keeps an overlong title from leaving an empty line
        // before it.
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
    // menu_lines appends to the list, so the old breaks must go first.
    w.menu_breaks.clear();
    if (w.fullscreen) {
        w.menu_h = 0; // no menu bar on a fullscreen window
        return;
    }
    w.menu_h = metrics().cyMenu * menu_lines(w, w.outer.right - w.outer.left, &w.menu_breaks);
}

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
    // WS_CAPTION is made of two bits, and a window with just one of them has no caption, hence the
    // comparison with the whole mask.
    w.caption_h = (w.style & WS_CAPTION) == WS_CAPTION ? m.cyCaption : 0;
    if (w.fullscreen) w.frame_x = w.frame_y = w.caption_h = 0;
    // Comes last because the room for the titles depends on frame_x.
    wrap_menu_bar(w);
}

void hold_to_minimum(const Window& w, RECT& outer) {
    if (w.fullscreen || w.is_dialog || (w.style & WS_CHILD) ||
        !(w.style & (WS_THICKFRAME | WS_CAPTION)))
        return;
    SysMetrics m = metrics();
    // The width is settled before the height, since a wider window may need fewer menu lines. The
    // left and top edges stay put.
    outer.right = std::max(outer.right, outer.left + m.cxMin);
    int bar = m.cyMenu * menu_lines(w, outer.right - outer.left, nullptr);
    int least = std::max(m.cyMin, 2 * w.frame_y + w.caption_h + bar);
    outer.bottom = std::max(outer.bottom, outer.top + least);
}

void relayout(Window& w, bool always_size) {
    SysMetrics m = metrics();
    // Must run before the height is worked out, which subtracts menu_h.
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
        // Copied row by row because the old and new rows differ in length; pixels outside the
        // common part stay white.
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
            // Growing from 100 x 50 to 120 x 60 marks x 100 to 120 over the full height and y 50
            // to 60 over the full width.
            RECT right{ow, 0, cw, ch}, bottom{0, oh, cw, ch};
            invalidate(w, &right, true);
            invalidate(w, &bottom, true);
        }
    }
    backend().window_geometry(w);
    // Stays last: the handler may resize or destroy the window, so w must not be used afterwards.
    if (changed || always_size) send_size(w);
}

BarGeometry bar_geometry(const Window& w, int bar) {
    SysMetrics m = metrics();
    RECT r = w.bar_rect(bar, m);
    BarGeometry g;
    g.length = bar == SB_VERT ? r.bottom - r.top : r.right - r.left;
    int thick = bar == SB_VERT ? m.cxVScroll : m.cyHScroll;
    // On a bar too short for two full arrows, each takes half.
    g.arrow = std::min(thick, g.length / 2);
    const ScrollBar& sb = w.bars[bar];
    int trough = g.length - 2 * g.arrow;
    g.thumb_size = thick;
    g.has_thumb = trough >= thick && sb.max > sb.min;
    if (g.has_thumb) {
        long span = trough - thick;
        // With length 200, thickness 16 and range 0 to 100, the span is 168 - 16 = 152, so
        // position 50 puts the thumb at 16 + 76 = 92.
        g.thumb_start = g.arrow + static_cast<int>(span * (sb.pos - sb.min) / (sb.max - sb.min));
    }
    return g;
}

BarHit bar_hit(const BarGeometry& g, int offset) {
    if (offset < g.arrow) return BarHit::LineUp;
    if (offset >= g.length - g.arrow) return BarHit::LineDown;
    if (g.has_thumb) {
        if (offset < g.thumb_start) return BarHit::PageUp;
        if (offset >= g.thumb_start + g.thumb_size) return BarHit::PageDown;
        return BarHit::Thumb;
    }
    // Without a thumb, the middle of the bar divides paging up from paging down.
    return offset < g.length / 2 ? BarHit::PageUp : BarHit::PageDown;
}

int bar_position_at(const BarGeometry& g, const ScrollBar& sb, int thumb_start) {
    int span = g.length - 2 * g.arrow - g.thumb_size;
    if (span <= 0 || sb.max <= sb.min) return sb.min;
    int off = std::clamp(thumb_start - g.arrow, 0, span);
    long range = sb.max - sb.min;
    // Reverses the sum in bar_geometry, with span / 2 added to round to the nearest position:
    // offset 76 of span 152 over a range of 100 gives 7676 / 152 = 50.
    return sb.min + static_cast<int>((off * range + span / 2) / span);
}
} // namespace win::detail

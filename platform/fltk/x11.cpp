// The X11 properties of the backend's shown windows: texts for programs
// outside, the window manager's frame, minimised or not, the ICCCM title and
// the size hints.
#include "platform/fltk/internal.h"

#include <FL/x.H>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace win::detail::fltk {
namespace {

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

} // namespace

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

// The top-left corner of a shown window's frame, on the screen.
POINT frame_origin(Fl_Window& win) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(fl_display, frame_of(fl_xid(&win)), &a)) return {win.x(), win.y()};
    return {a.x, a.y};
}

POINT client_on_screen(Fl_Window& win) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(fl_display, fl_xid(&win), RootWindow(fl_display, fl_screen), 0, 0, &x, &y,
                          &child);
    return {x, y};
}

int frame_border(Fl_Window& win) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(fl_display, frame_of(fl_xid(&win)), &a)) return 0;
    return a.border_width;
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
// size.  FLTK writes its own hints whenever it sets a size range, so a shown
// window's range is set here alone.
void set_size_hints(Fl_Window& win, int min_w, int min_h) {
    if (!win.shown()) {
        win.size_range(min_w, min_h);
        return;
    }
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

void watch_properties(Fl_Window& win) {
    XWindowAttributes a{};
    XGetWindowAttributes(fl_display, fl_xid(&win), &a);
    XSelectInput(fl_display, fl_xid(&win), a.your_event_mask | PropertyChangeMask);
}

void ask_fullscreen(Fl_Window& win, bool on) {
    if (!fl_display || !win.shown()) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = fl_xid(&win);
    e.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
    e.xclient.data.l[1] =
        static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 1; // from an application
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(fl_display);
}

} // namespace win::detail::fltk

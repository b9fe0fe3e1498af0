// The display's DPI and the sizes that follow from it: menu bar, scroll
// bars, text, and the metrics of the system font.
#include "platform/fltk/internal.h"

#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace win::detail::fltk {

Sizes g_sizes;

namespace {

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

} // namespace

void scale_to_display() {
    g_sizes.scale = display_scale();
    g_sizes.menu_height = g_sizes.px(25);
    g_sizes.scroll_width = g_sizes.px(17);
    g_sizes.font_size = g_sizes.px(14);
    // The size of FLTK's own text, in the File Open dialog.
    FL_NORMAL_SIZE = static_cast<Fl_Fontsize>(g_sizes.font_size);
}

SysMetrics font_metrics() {
    fl_font(kSystemFont, g_sizes.font_size);
    // The average character width as dialog units know it.
    double w52 = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int base_x = std::max(1, (static_cast<int>(w52 + 0.5) / 26 + 1) / 2);
    int base_y = std::max(1, fl_height());
    // SM_CXMIN: room for about 24 characters of the menu font; SM_CYMIN:
    // one line of menu bar.
    SysMetrics m{};
    m.cyMenu = g_sizes.menu_height;
    m.cxVScroll = m.cyHScroll = g_sizes.scroll_width;
    m.cxDlgFrame = m.cyDlgFrame = kDialogFrame;
    m.dlgBaseX = base_x;
    m.dlgBaseY = base_y;
    m.cxMin = 24 * base_x;
    m.cyMin = g_sizes.menu_height;
    return m;
}

} // namespace win::detail::fltk

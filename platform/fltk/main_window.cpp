// The main window of the FLTK backend: its menu bar, its layout from the
// model, and the user's keys, wheel and resizes.
#include "platform/fltk/main_window.h"

#include "platform/windows.h"

#include <FL/x.H>

#include <algorithm>

namespace win::detail::fltk {
namespace {

constexpr int kWheelStep = 48; // pixels per notch of the mouse wheel

} // namespace

MainWin::MainWin(Window& w)
    : Fl_Window(w.outer.left, w.outer.top, std::max(1, w.outer.right - w.outer.left),
                std::max(1, w.outer.bottom - w.outer.top)),
      hwnd(w.handle) {
    copy_label(w.title.c_str());
    xclass("wkrv");
    client = make_client_area(hwnd, 0, w.menu_h);
    bars[SB_HORZ] = make_scroll_bar(hwnd, SB_HORZ);
    bars[SB_VERT] = make_scroll_bar(hwnd, SB_VERT);
    corner = new Fl_Box(0, 0, 1, 1);
    corner->box(FL_FLAT_BOX);
    corner->color(FL_BACKGROUND_COLOR);
    end();
    // With a resizable widget FLTK does not fix the size range to each size
    // the program sets, which would write the size hints again with FLTK's
    // static gravity: a window manager that takes those for the next move
    // puts the frame above and left of its place.  layout() places every
    // widget after each resize.
    resizable(corner);
    callback(close_cb, this);
    if (const IconObj* io = find_icon(w.icon); io && io->res) {
        icon_image = rgba_image(icon_argb(*io->res), icon_store);
        icon(icon_image.get());
    }
    if (w.menu) build_menu(w);
    layout(w);
}

Fl_Menu_Bar* MainWin::new_row() {
    auto* bar = new Fl_Menu_Bar(0, 0, 1, g_sizes.menu_height);
    bar->box(FL_FLAT_BOX);
    bar->color(FL_WHITE);
    bar->textfont(kSystemFont);
    bar->textsize(g_sizes.font_size);
    bar->down_box(FL_FLAT_BOX);
    return bar;
}

void MainWin::add_popup(const Popup& p) {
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
void MainWin::build_menu(Window& w) {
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
void MainWin::sync_menu() {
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
void MainWin::enter_menu_bar() {
    if (menu_rows.empty()) return;
    Fl_Menu_Bar* bar = menu_rows[0];
    const Fl_Menu_Item* v =
        bar->menu()->pulldown(bar->x(), bar->y(), bar->w(), bar->h(), bar->menu(), bar, nullptr, 1);
    if (v) bar->picked(v);
}

void MainWin::item_cb(Fl_Widget* wdg, void* data) {
    auto* self = static_cast<MainWin*>(wdg->window());
    auto id = static_cast<UINT>(reinterpret_cast<fl_intptr_t>(data));
    HWND h = self->hwnd;
    self->sync_menu(); // FLTK has flipped the toggle; the program decides
    if (id) on_menu_command(h, id);
}

void MainWin::close_cb(Fl_Widget*, void* data) {
    auto* self = static_cast<MainWin*>(data);
    // Escape is no close command in this system.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    on_close_button(self->hwnd);
}

void MainWin::layout(Window& w) {
    SysMetrics m = detail::metrics();
    if (w.menu && w.menu_breaks != row_breaks) build_menu(w);
    for (std::size_t r = 0; r < menu_rows.size(); ++r) {
        menu_rows[r]->resize(0, static_cast<int>(r) * m.cyMenu, this->w(), m.cyMenu);
        if (w.fullscreen)
            menu_rows[r]->hide();
        else
            menu_rows[r]->show();
    }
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

void MainWin::place(int x, int y) {
    placing = true;
    place_reports = 0;
    place_target = place_asked = POINT{x, y};
    XMoveWindow(fl_display, fl_xid(this), x, y);
    XFlush(fl_display);
}

// With north-west gravity the frame's corner goes where the window is asked
// to go.  A window manager that puts the frame's border outside that corner
// instead (twm), or that keeps the X window itself where it was asked (static
// gravity, as FLTK's first hints had it before ours: fluxbox), is asked once
// more, by the difference; any other place is the window manager's own (its
// first reports may come before the move).
bool MainWin::settle_place(POINT frame) {
    if (!placing) return false;
    if (frame.x == place_target.x && frame.y == place_target.y) {
        placing = false;
        return false;
    }
    const int bw = frame_border(*this);
    const POINT c = client_on_screen(*this);
    const int dx = place_target.x - frame.x, dy = place_target.y - frame.y;
    const bool moved = place_asked.x != place_target.x || place_asked.y != place_target.y;
    const bool border = bw > 0 && dx == bw && dy == bw;
    const bool kept = c.x == place_asked.x && c.y == place_asked.y;
    if (!moved && (border || kept)) {
        place_asked = POINT{place_target.x + dx, place_target.y + dy};
        XMoveWindow(fl_display, fl_xid(this), place_asked.x, place_asked.y);
        XFlush(fl_display);
        return true;
    }
    if (++place_reports >= 32) placing = false;
    return false;
}

void MainWin::resize(int X, int Y, int W, int H) {
    Fl_Window::resize(X, Y, W, H);
    if (!applying) {
        // The window's place is its frame's, as on Windows.
        POINT o = shown() ? frame_origin(*this) : POINT{X, Y};
        if (shown() && settle_place(o)) o = place_target;
        on_outer_changed(hwnd, RECT{o.x, o.y, o.x + W, o.y + H});
    }
    if (Window* w = find_window(hwnd)) layout(*w);
}

int MainWin::handle(int e) {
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

// The wheel moves the picture as a thumb dropped a step further would:
// one scroll per notch, however large the picture.
bool MainWin::wheel(Window& w) {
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
bool MainWin::key() {
    static constexpr std::pair<int, WPARAM> keys[] = {
        {FL_Up, VK_UP},         {FL_Down, VK_DOWN},     {FL_Left, VK_LEFT},
        {FL_Right, VK_RIGHT},   {FL_Page_Up, VK_PRIOR}, {FL_Page_Down, VK_NEXT},
        {FL_Home, VK_HOME},     {FL_End, VK_END},       {FL_F + 4, VK_F4},
        {FL_F + 10, VK_F10},    {FL_F + 11, VK_F11},    {FL_BackSpace, VK_BACK},
        {FL_Escape, VK_ESCAPE},
    };
    bool alt = Fl::event_state(FL_ALT | FL_META) != 0;
    for (auto [fl, vk] : keys) {
        if (Fl::event_key() != fl || (alt && vk != VK_F4) || (!alt && vk == VK_F4)) continue;
        on_key(hwnd, vk, Fl::event_ctrl() != 0, alt);
        return true;
    }
    // A printable character, as TranslateMessage makes WM_CHAR of it.
    const char* text = Fl::event_text();
    if (!alt && !Fl::event_ctrl() && Fl::event_length() == 1 && text[0] >= ' ' && text[0] < 127) {
        on_char(hwnd, text[0]);
        return true;
    }
    return false;
}

} // namespace win::detail::fltk

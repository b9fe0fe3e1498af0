// The main window of the FLTK backend (internal): the X window that holds
// the menu bar (one FLTK menu bar a line), the client area and the layer's
// own scroll bars; keys, the wheel and the window manager's changes go to
// the model.
#pragma once
#include "platform/fltk/internal.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <string>
#include <utility>
#include <vector>

namespace win::detail::fltk {

class MainWin : public Fl_Window {
  public:
    HWND hwnd;
    // One menu bar for each line of the window's menu bar (see wrap_menu_bar).
    std::vector<Fl_Menu_Bar*> menu_rows;
    std::vector<std::size_t> row_breaks;
    Fl_Widget* client = nullptr;
    Fl_Widget* bars[2] = {nullptr, nullptr};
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
    // A place asked of the window manager and not yet seen: where the frame
    // is to go, and where the X window was asked to go for it.
    bool placing = false;
    POINT place_target{}, place_asked{};
    int place_reports = 0;

    explicit MainWin(Window& w);
    // Moves the X window so that its frame goes to (x, y).
    void place(int x, int y);
    // A frame reported where the window manager put it; true while the place
    // asked for is still to come (the report is no move of the user's).
    bool settle_place(POINT frame);
    Fl_Menu_Bar* new_row();
    void add_popup(const Popup& p);

    // The items of every line: its pop-ups, then the line's end.
    void build_menu(Window& w);

    // Check marks and graying from the model.
    void sync_menu();

    // The keyboard in the menu bar: the first menu opens, and the arrow keys,
    // Enter and Escape work it as they do after Alt and a title's letter.
    void enter_menu_bar();
    static void item_cb(Fl_Widget* wdg, void* data);
    static void close_cb(Fl_Widget*, void* data);
    void layout(Window& w);
    void resize(int X, int Y, int W, int H) override;
    int handle(int e) override;
    static bool is_alt(int k) { return k == FL_Alt_L || k == FL_Alt_R; }

    // The wheel moves the picture as a thumb dropped a step further would:
    // one scroll per notch, however large the picture.
    bool wheel(Window& w);

    // Keys go to the window as Windows' virtual keys: the scroll keys, F10,
    // F11, Backspace, Escape and Alt+F4 (other keys with Alt are the menu
    // bar's); a printable character as WM_CHAR.
    bool key();
};

} // namespace win::detail::fltk

// What the FLTK backend's files share (internal to the backend): the sizes
// at the display's DPI, the X11 properties of a shown window, the widgets of
// the main window, and the modal windows (message box, dialog box, File Open).
#pragma once
#include "platform/model.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win::detail::fltk {

constexpr int kDialogFrame = 3;
constexpr Fl_Font kSystemFont = FL_HELVETICA;

// ---- DPI (dpi.cpp)
// Sizes at 96 dots per inch, scaled by the display's.
struct Sizes {
    double scale = 1.0;
    int menu_height = 25;
    int scroll_width = 17;
    int font_size = 14;
    int px(int at96) const { return static_cast<int>(at96 * scale + 0.5); }
};
extern Sizes g_sizes;
// Sets g_sizes from the display's DPI and FLTK's text size from them.
void scale_to_display();
// The system metrics of the sizes and FLTK's system font.
SysMetrics font_metrics();

// ---- labels and images (glue.cpp)
// FLTK draws "@" sequences in labels as symbols: doubled, they show as typed.
std::string literal_label(const std::string& s);
// An image of 32 x 32 ARGB pixels; store keeps its bytes.
std::unique_ptr<Fl_RGB_Image> rgba_image(const std::vector<std::uint32_t>& argb,
                                         std::vector<uchar>& store);
// HOME points where no file can be made while one of these lives (see glue.cpp).
class HomeAside {
  public:
    HomeAside();
    ~HomeAside();
    HomeAside(const HomeAside&) = delete;
    HomeAside& operator=(const HomeAside&) = delete;

  private:
    std::string saved_;
    bool had_ = false;
};

// ---- X11 properties of shown windows (x11.cpp)
void set_text_property(Fl_Window* win, const char* name, const std::string& text);
// The top-left corner of a shown window's frame, on the screen.
POINT frame_origin(Fl_Window& win);
// The top-left corner of a shown window's own area, on the screen.
POINT client_on_screen(Fl_Window& win);
// The border width of the window manager's frame around a shown window.
int frame_border(Fl_Window& win);
// Whether the window manager shows the window as an icon.
bool iconic_on_screen(Fl_Window& win);
void set_wm_name(Fl_Window& win, const std::string& title);
// The minimum tracking size and north-west gravity, as size hints.
void set_size_hints(Fl_Window& win, int min_w, int min_h);
// Asks the window manager (EWMH) to show the window fullscreen, or not.
void ask_fullscreen(Fl_Window& win, bool on);
// Listens to property changes on the window (WM_STATE, _NET_WM_STATE).
void watch_properties(Fl_Window& win);

// ---- the main window's parts (client_area.cpp, scroll_bar.cpp)
Fl_Widget* make_client_area(HWND hwnd, int x, int y);
Fl_Widget* make_scroll_bar(HWND hwnd, int bar);

// ---- modal windows (dialogs.cpp, file_chooser.cpp)
// Shows the window and runs the messages until done() or it is closed.
void run_modal(Fl_Window* win, const std::function<bool()>& done);
// Centres the window over its owner's window (or the screen), on the screen.
void place_over(Fl_Window* win, HWND owner);
int message_box(HWND owner, const std::string& text, const std::string& caption, UINT type);
void run_dialog(Window& d);
std::optional<std::string> open_file(const OpenFileRequest& r);

} // namespace win::detail::fltk

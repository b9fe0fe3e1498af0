// The interface between the window model and a display backend (internal).
#pragma once
#include "platform/model.h"

#include <memory>
#include <optional>
#include <string>

namespace win::detail {

class Backend {
  public:
    virtual ~Backend() = default;

    virtual SysMetrics metrics() const = 0;
    virtual void screen_size(int& width, int& height) const = 0;

    // The model's view of a window changed; the backend shows it.
    virtual void window_created(Window&) {}
    virtual void window_destroyed(Window&) {}
    virtual void window_shown(Window&) {}    // visible / iconic
    virtual void window_geometry(Window&) {} // outer rectangle, bars, client size
    virtual void window_title(Window&) {}
    // The window goes fullscreen or back (w.fullscreen); its geometry follows.
    virtual void window_fullscreen(Window&) {}
    virtual void window_menu(Window&) {}                // items or check marks
    virtual void window_scroll(Window&, int) {}         // a bar's range or position
    virtual void window_pixels(Window&, const RECT&) {} // client pixels changed
    virtual void show_cursor(HCURSOR) {}                // at once, flushed to the display
    // The width that a menu bar title takes, its '&' removed.
    virtual int menu_title_width(const std::string& label) const {
        return static_cast<int>(strip_ampersands(label).size() + 2) * metrics().dlgBaseX;
    }
    // The keyboard enters the menu bar (F10, Alt alone): its first title.
    virtual void enter_menu_bar(Window&) {}

    // Blocks until the user may have done something; false if nothing can
    // happen any more (no window left, or no scripted action left).
    virtual bool wait_for_input() = 0;

    virtual int message_box(HWND owner, const std::string& text, const std::string& caption,
                            UINT type) = 0;
    virtual std::optional<std::string> open_file(const OpenFileRequest& request) = 0;
    virtual void open_file_result(BOOL) {}
    // Shows the dialog window (its controls are laid out in the model) and runs
    // it until dlg.ended.
    virtual void run_dialog(Window& dlg) = 0;
};

} // namespace win::detail

// The window model shared by all backends (internal to the layer).
//
// The model owns every window, class, menu, DC, GDI object and the message
// queue; it keeps each window's client pixels (an RGB frame buffer of the client
// size) and its update region.  A backend only shows the model (FLTK) or lets
// tests read it (headless), and feeds the user's actions back through the on_*
// entry points below.
#pragma once
#include "platform/resources.h"
#include "platform/windows.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win::detail {

class Backend;

struct SysMetrics {
    int cxFrame, cyFrame, cyCaption, cyMenu, cxVScroll, cyHScroll;
    int cxDlgFrame, cyDlgFrame;
    int dlgBaseX, dlgBaseY; // system font: average character width and height
    int cxMin, cyMin;       // the smallest outer size a user or MoveWindow gives a window
};

struct MenuItem {
    std::string text;
    UINT id = 0;
    UINT flags = 0; // MF_CHECKED, MF_GRAYED, MF_SEPARATOR
};
struct Popup {
    std::string text;
    std::vector<MenuItem> items;
};
struct Menu {
    std::vector<Popup> popups;
    HWND owner{};
    MenuItem* find(UINT id);
};

struct ScrollBar {
    bool visible = false;
    int min = 0, max = 0, pos = 0;
};

struct Control {
    DialogControl kind;
    int id;
    std::string text;
    RECT rect; // pixels, dialog client coordinates
    HICON icon{};
};

struct Window {
    HWND handle{};
    UINT class_style = 0;
    WNDPROC proc = nullptr;
    HBRUSH background{};
    HCURSOR cursor{};
    HICON icon{};
    HINSTANCE instance{};
    DWORD style = 0;
    std::string title;
    RECT outer{}; // screen coordinates
    HMENU menu{};
    ScrollBar bars[2]; // SB_HORZ, SB_VERT
    bool visible = false, iconic = false, shown_once = false, destroying = false;
    bool fullscreen = false;
    bool accepts_files = false; // DragAcceptFiles
    RECT windowed{};            // the outer rectangle before fullscreen
    int frame_x = 0, frame_y = 0, caption_h = 0, menu_h = 0;
    // The menu bar's lines: the index of the pop-up that starts each line
    // after the first.
    std::vector<std::size_t> menu_breaks;
    int client_w = 0, client_h = 0;
    int size_depth = 0;
    bool size_again = false;
    std::vector<std::uint8_t> fb; // client_w * client_h * 3, top row first
    RECT update{};                // client coordinates; empty: nothing to paint
    bool erase = false;
    // Dialogs.
    bool is_dialog = false;
    DLGPROC dlgproc = nullptr;
    bool ended = false;
    int result = 0;
    HWND owner{};
    std::string dialog_name;
    std::vector<Control> controls;
    int def_button = 0; // id of the default push button, 0 if none
    // Backend's own data (widgets); freed by the backend in window_destroyed.
    void* backend_data = nullptr;

    POINT client_origin() const { return {frame_x, frame_y + caption_h + menu_h}; }
    RECT bar_rect(int bar, const SysMetrics& m) const; // window coordinates
};

struct CursorObj {
    WORD system = 0; // IDC_ number, or 0 for a resource cursor
    const CursorResource* res = nullptr;
};
struct IconObj {
    WORD system = 0;
    const IconResource* res = nullptr;
};

struct GdiObj {
    enum Kind { Palette, Brush } kind;
    bool stock = false;
    std::vector<PALETTEENTRY> entries;
    COLORREF colour = 0;
};
struct Dc {
    HWND hwnd{};
    RECT clip{}; // client coordinates
    HPALETTE palette{};
    bool paint = false;
};

struct ClassInfo {
    WNDCLASS wc{};
    std::string name, menu_name;
    bool menu_is_int = false;
    WORD menu_id = 0;
};

struct Counts {
    long palettes_created = 0, palettes_deleted = 0;
    long brushes_created = 0, brushes_deleted = 0;
    long bad_deletes = 0, deletes_while_selected = 0;
};

struct Model {
    std::uintptr_t next_handle = 0x10000;
    std::map<std::string, ClassInfo> classes; // key: lower-case name
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<HWND> window_order;
    std::map<std::uintptr_t, Menu> menus;
    std::map<std::uintptr_t, Dc> dcs;
    std::map<std::uintptr_t, GdiObj> objects;
    std::map<std::uintptr_t, CursorObj> cursors;
    std::map<std::uintptr_t, IconObj> icons;
    std::deque<MSG> queue;
    bool quit = false;
    bool quit_seen = false;
    int quit_code = 0;
    HCURSOR current_cursor{};
    std::vector<HCURSOR> cursor_history;
    Counts counts;
    HPALETTE default_palette{};
    HBRUSH stock_brushes[6]{};
    DWORD commdlg_error = 0;
    bool ctrl_down = false;                                   // Ctrl with the last key posted
    std::map<std::uintptr_t, std::vector<std::string>> drops; // HDROP: the paths

    template <class H> H new_handle() { return reinterpret_cast<H>(next_handle += 0x10); }
};

Model& model();
Backend& backend();
bool has_backend();
// Installs a backend and starts a fresh model.
void set_backend(std::unique_ptr<Backend> b);
// Makes the backend when a call first needs it; on failure the program ends
// with status 1 and the reason on standard error.
using BackendFactory = std::unique_ptr<Backend> (*)(std::string* error);
void set_backend_factory(BackendFactory f);
// The instance handle that main() hands to WINMAIN.
HINSTANCE program_instance();

inline std::uintptr_t key(const void* h) {
    return reinterpret_cast<std::uintptr_t>(h);
}
// Gives the window its handle and a place in the model.
HWND register_window(std::unique_ptr<Window> w);
Window* find_window(HWND hwnd);
Menu* find_menu(HMENU hmenu);
const CursorObj* find_cursor(HCURSOR h);
const IconObj* find_icon(HICON h);
SysMetrics metrics();

// Resources.
const MenuResource* find_menu_resource(LPCSTR name);
const DialogResource* find_dialog_resource(LPCSTR name);
const CursorResource* find_cursor_resource(LPCSTR name);
const IconResource* find_icon_resource(LPCSTR name);
HMENU menu_from_resource(const MenuResource& res);
// 32 x 32 ARGB pixels (0xAARRGGBB), top row first.
std::vector<std::uint32_t> cursor_argb(const CursorResource& res);
std::vector<std::uint32_t> icon_argb(const IconResource& res);
// Text of a menu label without its '&' markers, and its access letter (0: none).
std::string strip_ampersands(const std::string& label);
char access_letter(const std::string& label);

// Messages.
LRESULT send(Window& w, UINT msg, WPARAM wp, LPARAM lp);
void post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Takes the next message without waiting: posted messages, then WM_QUIT, then
// paints.  False if there is none.
bool next_message(MSG* msg, bool remove);
// Dispatches everything that is pending, without waiting; stops at WM_QUIT
// (left for GetMessage).  Returns the number dispatched.
int dispatch_pending();
// Runs messages (and waits for the backend's input) until done() is true or the
// backend has nothing more to offer.
void modal_loop(const std::function<bool()>& done);

// Geometry.  relayout recomputes the client size from the outer rectangle and
// the visible bars; a changed client size (or always_size) sends WM_SIZE.
void relayout(Window& w, bool always_size);
// Wraps the menu bar at the window's width (menu_breaks, menu_h).
void wrap_menu_bar(Window& w);
// Frame and caption from the window's style and the metrics; wraps the menu bar.
void set_frame_metrics(Window& w);
// The minimum tracking size: a top-level window is at least SM_CXMIN wide and
// SM_CYMIN high, and high enough for its frame, caption and wrapped menu bar.
void hold_to_minimum(const Window& w, RECT& outer);
void send_size(Window& w);
void invalidate(Window& w, const RECT* r, bool erase); // client coordinates
void fill_client(Window& w, const RECT& r, std::uint32_t rgb);
std::uint32_t brush_rgb(HBRUSH brush);

// Scroll bar geometry along a bar of the given length and thickness.
struct BarGeometry {
    int length = 0, arrow = 0; // arrow: length of each arrow button
    bool has_thumb = false;
    int thumb_start = 0, thumb_size = 0; // offsets along the bar
};
BarGeometry bar_geometry(const Window& w, int bar);
enum class BarHit { LineUp, LineDown, PageUp, PageDown, Thumb };
BarHit bar_hit(const BarGeometry& g, int offset);
// The position whose thumb would start at the given offset, clamped to the range.
int bar_position_at(const BarGeometry& g, const ScrollBar& sb, int thumb_start);

// User actions, from the backends.
void on_outer_changed(HWND hwnd, const RECT& outer);
void on_close_button(HWND hwnd);
void on_menu_command(HWND hwnd, UINT id);
void on_scroll(HWND hwnd, int bar, WPARAM code, int pos);
void on_minimize(HWND hwnd);
// A key pressed in a top-level window, as a virtual-key code: posted as
// WM_KEYDOWN, or WM_SYSKEYDOWN with Alt or for F10.
void on_key(HWND hwnd, WPARAM vk, bool ctrl, bool alt);
// Files dropped on a window that accepts them: posted as WM_DROPFILES.
bool accepts_files(HWND hwnd);
// The local paths of a text/uri-list (file: URIs, their %XX escapes undone;
// plain absolute paths as they are); other URIs and comment lines are left out.
std::vector<std::string> paths_of_uri_list(const std::string& list);
void on_drop_files(HWND hwnd, const std::vector<std::string>& paths);
// A printable character typed without Ctrl or Alt: posted as WM_CHAR.
void on_char(HWND hwnd, char c);
// Alt pressed and released with no key between (WM_SYSKEYUP, VK_MENU).
void on_alt_alone(HWND hwnd);
// DefWindowProc's keys: the scroll keys and the keyboard interface.
LRESULT default_key(Window& w, UINT msg, WPARAM vk, LPARAM lp);
void on_restore(HWND hwnd);
void on_mouse_client(HWND hwnd);
void on_focus(HWND hwnd);
void on_dialog_command(HWND dlg, int id);
void on_dialog_enter(HWND dlg);
// Keyboard access: letters as for headless::menu_keys; returns the item id or 0.
UINT menu_item_by_keys(HWND hwnd, const char* letters);

// Cursor shown (and recorded) through the backend.
HCURSOR show_cursor(HCURSOR c);

struct OpenFileRequest {
    HWND owner{};
    std::vector<std::pair<std::string, std::string>> filters;
    DWORD filter_index = 0;
    std::string initial_name;
    DWORD max_file = 0;
    std::string directory;
    std::string title;
};
bool pattern_matches(const std::string& patterns, const std::string& name);

} // namespace win::detail

// Test control of the window layer: the headless backend, which keeps the same
// window model as the real one without a display.  Tests act as the user (resize,
// scroll bar clicks, menu choices, dialog answers) and read back what the user
// would see (client pixels, title, check marks, message boxes, cursor).
//
// Everything runs on the caller's thread.  Actions that the user starts are
// posted or sent exactly as the real backend does; pump() then runs the
// message handling (posted messages and paints) until nothing is left.
#pragma once
#include "platform/windows.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win::headless {

// Starts a fresh headless session: every window, class, DC, GDI object, queued
// message, script and record of an earlier session is dropped.  The resource
// table stays registered.  Screen size in pixels.
void init(int screenWidth = 1024, int screenHeight = 768);
void set_screen_size(int width, int height);

// The instance handle that the layer's main() hands to WINMAIN.
HINSTANCE program_instance();

// The first top-level window still alive (0 if none).
HWND main_window();

// Runs posted messages and paints (WM_PAINT) until none is left; WM_QUIT stops
// it.  Returns the number of messages dispatched.
int pump();
// Whether WM_QUIT has been posted, and its exit code.
bool quit_posted();
int quit_code();

// Actions run by GetMessage when it finds nothing to do: the whole program
// (WINMAIN) can be run with a script of user actions.  When GetMessage has
// nothing to do and no action is left, it returns 0 as if WM_QUIT had come
// and idle_exhausted() becomes true.
void queue_action(std::function<void()> action);
bool idle_exhausted();

// ---- the user at the window
// Resizes as a user dragging the frame (outer size); WM_SIZE follows if the
// client size changes.
void user_resize(HWND hwnd, int outerWidth, int outerHeight);
void minimize(HWND hwnd); // WM_SIZE with SIZE_MINIMIZED; IsIconic becomes true
void restore(HWND hwnd);  // WM_SIZE with SIZE_RESTORED and the client size
// The window manager's close button (posts WM_SYSCOMMAND, SC_CLOSE).
void close_button(HWND hwnd);
// Focus from another window (sends WM_SETFOCUS).
void focus(HWND hwnd);
// A key pressed at the window, as a virtual-key code (VK_HOME, VK_F4, ...),
// with or without Ctrl and Alt; and Alt pressed and released alone.
void press_key(HWND hwnd, WPARAM vk, bool ctrl = false, bool alt = false);
void press_alt_alone(HWND hwnd);
// Files dropped on the window, as a file manager's text/uri-list.
void drop_uri_list(HWND hwnd, const std::string& list);
// A printable character typed at the window (WM_CHAR).
void type_char(HWND hwnd, char c);
// How often the keyboard has entered the menu bar (SC_KEYMENU) since init().
int menu_bar_entries();
// The menu bar's lines, each the texts of its titles.
std::vector<std::vector<std::string>> menu_bar_lines(HWND hwnd);
// Moves the mouse into the client area (the class cursor is shown).
void mouse_into_client(HWND hwnd);

enum class ScrollPart { LineUp, LineDown, PageUp, PageDown, Thumb };
// One click on a part of a standard scroll bar (SB_HORZ or SB_VERT): the code
// and SB_ENDSCROLL are sent.  Returns false if the bar is hidden (nothing sent).
bool click_scroll_bar(HWND hwnd, int bar, ScrollPart part);
// A click at a pixel offset along the bar (0 = the start of its first arrow),
// hit-tested as the drawn bar is.  Returns the part hit, or nothing if hidden.
std::optional<ScrollPart> click_scroll_bar_at(HWND hwnd, int bar, int offset);
// Drags the thumb through the given positions (SB_THUMBTRACK each) and drops it
// at the last (SB_THUMBPOSITION, then SB_ENDSCROLL).  Positions are sent as given.
bool drag_thumb(HWND hwnd, int bar, const std::vector<int>& positions);

struct ScrollBarState {
    bool visible;
    int min, max, pos;
    RECT rect; // in window coordinates (origin: the outer top-left corner)
};
ScrollBarState scroll_bar(HWND hwnd, int bar);

// Chooses a menu item by id as a mouse click would (posts WM_COMMAND).  False if
// the window's menu has no such enabled item.
bool choose_menu(HWND hwnd, UINT id);
// Keyboard access: Alt + the first letter, then the following letters, each an
// access letter ('&') of the menu opened so far; e.g. "FO" for File, Open.
// Posts WM_COMMAND for the item reached; false if the letters lead nowhere.
bool menu_keys(HWND hwnd, const char* letters);

struct MenuItemState {
    std::string text; // as in the resource, with its '&'
    UINT id;
    bool checked, grayed, separator;
};
struct PopupState {
    std::string text;
    std::vector<MenuItemState> items;
};
std::vector<PopupState> menu_state(HWND hwnd);

std::string window_text(HWND hwnd);
RECT window_rect(HWND hwnd);
RECT client_rect(HWND hwnd); // client area in window coordinates

// ---- what is on screen
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3 bytes, top row first
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};
// The client area as painted so far (0xRRGGBB by at()).
Pixels client_pixels(HWND hwnd);
// The current update region's bounding rectangle; empty if none.
RECT update_rect(HWND hwnd);

HCURSOR current_cursor();
// Every cursor shown since init(), in order.
std::vector<HCURSOR> cursor_history();
bool is_system_cursor(HCURSOR cursor, LPCSTR idc);

// ---- modal dialogs
struct MessageBoxRecord {
    HWND owner;
    std::string text, caption;
    UINT type;
};
// Message boxes shown since init().  Each is answered with the next scripted
// answer, IDOK when none is left.
const std::vector<MessageBoxRecord>& message_boxes();
void script_message_box_answer(int answer);

// The File Open dialog: each run takes the next scripted answer: a path (chosen),
// or nullopt (cancelled).  With no answer left it is cancelled.
void script_open_file(std::optional<std::string> path);
struct OpenFileRecord {
    HWND owner;
    std::vector<std::pair<std::string, std::string>> filters; // description, pattern
    DWORD filterIndex;
    std::string initialName; // lpstrFile as given
    DWORD maxFile;
    std::string directory; // the directory the dialog starts in
    std::string title;
    BOOL result;
};
const std::vector<OpenFileRecord>& open_file_dialogs();
// Does the dialog's pattern list ("*.jpg;*.jpeg") accept the name?  As the real
// dialog does: without regard to letter case.
bool pattern_matches(const std::string& patterns, const std::string& name);

// Dialog boxes: the script gets the dialog window after WM_INITDIALOG and acts
// with press_button; when it returns and the dialog has not ended, the default
// push button is pressed (IDCANCEL if none), and if it still has not ended,
// DialogBox ends it with -1.
struct DialogControlState {
    int id;
    std::string kind; // "icon", "text", "button", "defbutton"
    std::string text;
    RECT rect; // pixels in the dialog's client area
};
struct DialogRecord {
    std::string name, caption;
    HWND owner;
    RECT rect; // pixels: dialog window rectangle in screen coordinates
    std::vector<DialogControlState> controls;
    int result;
};
void script_dialog(std::function<void(HWND dlg)> script);
void press_button(HWND dlg, int id); // WM_COMMAND with id to the dialog procedure
void press_key_enter(HWND dlg);
void press_key_escape(HWND dlg);
const std::vector<DialogRecord>& dialogs();

// ---- GDI bookkeeping
struct GdiCounts {
    long palettes_created;
    long palettes_deleted;
    long brushes_created;
    long brushes_deleted;
    long bad_deletes;            // DeleteObject on a handle that names no object
    long deletes_while_selected; // DeleteObject refused: selected into a held DC
    long live_dcs;               // DCs from GetDC/BeginPaint not yet released
    long live_palettes() const { return palettes_created - palettes_deleted; }
};
GdiCounts gdi_counts();
// The palette selected into a DC (0 for a DC that does not exist).
HPALETTE selected_palette(HDC hdc);
// The entries of a palette (empty for no palette).
std::vector<PALETTEENTRY> palette_entries(HPALETTE hpal);

// Screen-independent sizes of the model, as GetSystemMetrics answers them.
struct Metrics {
    int cxFrame, cyFrame, cyCaption, cyMenu, cxVScroll, cyHScroll;
    int dlgBaseX, dlgBaseY; // system font: average character width and height
};
Metrics metrics();

} // namespace win::headless

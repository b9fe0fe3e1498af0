// The program's resources as our own data: menus, dialog templates, cursors and
// icons, handed to the window layer once with RegisterResources and then found
// by name, as LoadCursor/LoadIcon/DialogBox and the class menu expect.
//
// Names: a resource named "#n" is the one that MAKEINTRESOURCE(n) names; other
// names compare without regard to letter case.  All data must outlive the
// program's use of the layer (static storage: constexpr tables).
#pragma once
#include "platform/windows.h"

#include <array>
#include <span>

namespace win {

// A menu bar: pop-ups with their items.  '&' marks the access letter ("E&xit");
// "&&" is a literal '&'.  An item with text null (or flag MF_SEPARATOR) is a
// separator.  Item flags: MF_CHECKED, MF_GRAYED.
struct MenuItemTemplate {
    const char* text;
    UINT id;
    UINT flags = 0;
};
struct PopupTemplate {
    const char* text;
    std::span<const MenuItemTemplate> items;
};
struct MenuResource {
    const char* name; // e.g. "#1"
    std::span<const PopupTemplate> popups;
};

// Dialog controls, in dialog units (x: 1/4 of the system font's average
// character width; y: 1/8 of its height), relative to the dialog's client area.
enum class DialogControl {
    Icon,          // text: the name of an icon resource; drawn 32 x 32 at (x, y)
    LeftText,      // static text, left aligned, wrapped
    CenteredText,  // static text, centred
    RightText,     // static text, right aligned
    PushButton,    // sends WM_COMMAND with id when clicked
    DefPushButton, // as PushButton, and answers Enter
};
struct DialogItemTemplate {
    DialogControl kind;
    int id; // IDC_STATIC (-1) for none
    const char* text;
    int x, y, cx, cy;
};
struct DialogResource {
    const char* name; // e.g. "AboutKRV"
    DWORD style;      // WS_POPUP | DS_MODALFRAME ...; WS_CAPTION gives a title bar
    int x, y, cx, cy; // dialog units; (x, y) from the owner's client area origin
    const char* caption;
    std::span<const DialogItemTemplate> items;
};

// Bitmaps are drawn as text, one string of 32 characters per row, top row first.
//
// Cursor rows: '.' transparent, '#' black, 'o' white, '~' inverts the screen.
struct CursorResource {
    const char* name;
    int hotX, hotY; // hot spot, pixels from the top-left corner
    std::array<const char*, 32> rows;
};
// Icon rows: '0'..'9', 'A'..'F' index the 16 colours; '.' is transparent.
struct IconResource {
    const char* name;
    std::array<RGBQUAD, 16> colours;
    std::array<const char*, 32> rows;
};
// The standard 16 colours of a VGA display, in the usual order (0 black,
// 1 dark red, 2 dark green, 3 dark yellow, 4 dark blue, 5 dark magenta,
// 6 dark cyan, 7 light grey, 8 dark grey, 9 red, A green, B yellow, C blue,
// D magenta, E cyan, F white), as RGBQUAD (blue, green, red, 0).
inline constexpr std::array<RGBQUAD, 16> kVgaColours = {{
    {0x00, 0x00, 0x00, 0},
    {0x00, 0x00, 0x80, 0},
    {0x00, 0x80, 0x00, 0},
    {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0},
    {0x80, 0x00, 0x80, 0},
    {0x80, 0x80, 0x00, 0},
    {0xC0, 0xC0, 0xC0, 0},
    {0x80, 0x80, 0x80, 0},
    {0x00, 0x00, 0xFF, 0},
    {0x00, 0xFF, 0x00, 0},
    {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0},
    {0xFF, 0x00, 0xFF, 0},
    {0xFF, 0xFF, 0x00, 0},
    {0xFF, 0xFF, 0xFF, 0},
}};

struct ResourceTable {
    std::span<const MenuResource> menus;
    std::span<const DialogResource> dialogs;
    std::span<const CursorResource> cursors;
    std::span<const IconResource> icons;
};

// Hands the program's resources to the layer; call it before the first
// RegisterClass/Load* (first thing in WINMAIN).  A later call replaces the table.
void RegisterResources(const ResourceTable& table);

} // namespace win

// The program's resources: menu 1, the About box "AboutKRV", the cursor "hand"
// and the icon "WKRV".
#include "shell/resources.h"

#include "platform/resources.h"
#include "shell/pictures.h"
#include "shell/wkrv.h"

namespace wkrv {
namespace {

using win::DialogControl;
using win::MF_CHECKED;

constexpr win::MenuItemTemplate kFileItems[] = {
    {"&Open...", IDM_OPEN},
    {"&Redraw", IDM_REDRAW},
    {nullptr, 0, win::MF_SEPARATOR},
    {"E&xit", IDM_EXIT},
};
constexpr win::MenuItemTemplate kDisplayItems[] = {
    {"&Gray only", IDM_GRAY}, {nullptr, 0, win::MF_SEPARATOR}, {"&Half size", IDM_HALF},
    {"&Full size", IDM_FULL}, {"&Auto", IDM_AUTO, MF_CHECKED}, // the size choice at start
};
constexpr win::MenuItemTemplate kHelpItems[] = {
    {"&About WinKRV...", IDM_ABOUT},
};
constexpr win::PopupTemplate kMainPopups[] = {
    {"&File", kFileItems},
    {"&Display", kDisplayItems},
    {"&Help", kHelpItems},
};
constexpr win::MenuResource kMenus[] = {
    {"#1", kMainPopups},
};

// Dialog units; the icon control draws the icon at its full 32 x 32 pixels.
constexpr win::DialogItemTemplate kAboutItems[] = {
    {DialogControl::Icon, win::IDC_STATIC, "WKRV", 14, 10, 13, 13},
    {DialogControl::CenteredText, win::IDC_STATIC, "WinKRV   version 1.0", 27, 12, 92, 8},
    {DialogControl::CenteredText, win::IDC_STATIC, "Copyright (c) 2026 the WinKRV developers", 3,
     36, 142, 8},
    {DialogControl::CenteredText, win::IDC_STATIC, "2026", 3, 48, 141, 8},
    {DialogControl::PushButton, win::IDOK, "OK", 57, 60, 32, 14},
};
constexpr win::DialogResource kDialogs[] = {
    {"AboutKRV", win::WS_POPUP | win::DS_MODALFRAME, 27, 20, 146, 80, "", kAboutItems},
};

constexpr win::CursorResource kCursors[] = {
    {"hand", kHandHotX, kHandHotY, kHandArt},
};
constexpr win::IconResource kIcons[] = {
    {"WKRV", win::kVgaColours, kIconArt},
};

} // namespace

void RegisterShellResources() {
    win::RegisterResources(win::ResourceTable{kMenus, kDialogs, kCursors, kIcons});
}

} // namespace wkrv

// Small pieces the backend's files share: labels shown as typed, icon and
// cursor images, and HOME set aside while FLTK would write its settings.
#include "platform/fltk/internal.h"

#include <cstdlib>

namespace win::detail::fltk {

// FLTK draws "@" sequences in labels as symbols: double them to show them.
std::string literal_label(const std::string& s) {
    std::string r;
    for (char c : s) {
        r += c;
        if (c == '@') r += '@';
    }
    return r;
}

// An image of 32 x 32 ARGB pixels, blended onto a background or kept with alpha.
std::unique_ptr<Fl_RGB_Image> rgba_image(const std::vector<std::uint32_t>& argb,
                                         std::vector<uchar>& store) {
    store.resize(32 * 32 * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        store[i * 4 + 0] = static_cast<uchar>(argb[i] >> 16);
        store[i * 4 + 1] = static_cast<uchar>(argb[i] >> 8);
        store[i * 4 + 2] = static_cast<uchar>(argb[i]);
        store[i * 4 + 3] = static_cast<uchar>(argb[i] >> 24);
    }
    return std::make_unique<Fl_RGB_Image>(store.data(), 32, 32, 4);
}

// FLTK 1.3 keeps settings in files of Fl_Preferences.  Its file chooser keeps its settings (preview
// on or off, favourite folders) in an Fl_Preferences of the USER root, a private static member made
// by the first chooser.  That names its file from $HOME once, as
// $HOME/.fltk/fltk.org/filechooser.prefs, and the chooser's constructor
// stores the preview setting and flushes it at once, so the first File Open
// would write that file.  FLTK 1.3 has no preferences kept only in memory
// (Fl_Preferences::MEMORY came with 1.4) and no way to hand the chooser other
// preferences; so a chooser is made while HOME names a place under which no
// file can be made (a path through /dev/null, not a folder for anyone,
// root included), and every write of those preferences fails quietly.
// HOME is the user's again as soon as the chooser is made.
HomeAside::HomeAside() {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    had_ = std::getenv("HOME") != nullptr;
    ::setenv("HOME", "/dev/null", 1);
}

HomeAside::~HomeAside() {
    if (had_)
        ::setenv("HOME", saved_.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace win::detail::fltk

// The user's actions, from the backends: resizes, closes, menu commands,
// scrolls, keys, the mouse, dialog buttons; and file name patterns.
#include "platform/model.h"

#include "platform/backend.h"
#include "platform/rect.h"

#include <cctype>

namespace win::detail {

void on_outer_changed(HWND hwnd, const RECT& outer) {
    Window* w = find_window(hwnd);
    if (!w) return;
    RECT held = outer;
    hold_to_minimum(*w, held);
    bool sized = (held.right - held.left) != (w->outer.right - w->outer.left) ||
                 (held.bottom - held.top) != (w->outer.bottom - w->outer.top);
    w->outer = held;
    if (sized && !w->iconic) relayout(*w, false);
}

void on_close_button(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return;
    if (w->is_dialog)
        on_dialog_command(hwnd, IDCANCEL);
    else
        post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void on_menu_command(HWND hwnd, UINT id) {
    Window* w = find_window(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    MenuItem* it = m ? m->find(id) : nullptr;
    if (!it || (it->flags & (MF_GRAYED | MF_DISABLED))) return;
    post(hwnd, WM_COMMAND, id, 0);
}

void on_scroll(HWND hwnd, int bar, WPARAM code, int pos) {
    Window* w = find_window(hwnd);
    if (!w || !w->bars[bar].visible) return;
    send(*w, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code, MAKELONG(static_cast<WORD>(pos), 0));
}

void on_minimize(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w || w->iconic) return;
    w->iconic = true;
    backend().window_shown(*w);
    send(*w, WM_SIZE, SIZE_MINIMIZED, 0);
}

void on_restore(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w || !w->iconic) return;
    w->iconic = false;
    backend().window_shown(*w);
    relayout(*w, true);
    invalidate(*w, nullptr, true);
}

void on_key(HWND hwnd, WPARAM vk, bool ctrl, bool alt) {
    if (!find_window(hwnd)) return;
    model().ctrl_down = ctrl;
    bool sys = alt || vk == VK_F10;
    post(hwnd, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt ? KF_ALTDOWN_BIT : 0);
}

bool accepts_files(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->accepts_files;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescaped(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi = 0, lo = 0;
        if (s[i] == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 &&
            (lo = hex_value(s[i + 2])) >= 0) {
            r += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

// The path of one line: file://HOST/path or file:/path, or a plain path.
std::string path_of_uri(const std::string& line) {
    if (line.rfind("file://", 0) == 0) {
        std::size_t slash = line.find('/', 7); // after the host, empty or not
        return slash == std::string::npos ? std::string() : unescaped(line.substr(slash));
    }
    if (line.rfind("file:/", 0) == 0) return unescaped(line.substr(5));
    return line[0] == '/' ? line : std::string();
}

} // namespace

std::vector<std::string> paths_of_uri_list(const std::string& list) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line[0] != '#') {
            std::string p = path_of_uri(line);
            if (!p.empty()) paths.push_back(p);
        }
        start = end + 1;
    }
    return paths;
}

void on_drop_files(HWND hwnd, const std::vector<std::string>& paths) {
    if (!accepts_files(hwnd) || paths.empty()) return;
    Model& m = model();
    auto drop = m.new_handle<HDROP>();
    m.drops[key(drop)] = paths;
    post(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

void on_char(HWND hwnd, char c) {
    if (find_window(hwnd)) post(hwnd, WM_CHAR, static_cast<unsigned char>(c), 0);
}

void on_alt_alone(HWND hwnd) {
    if (find_window(hwnd)) post(hwnd, WM_SYSKEYUP, VK_MENU, 0);
}

namespace {

// The scroll bar and code of a scroll key; false for any other key.
bool scroll_key(WPARAM vk, bool ctrl, int& bar, WPARAM& code) {
    struct Key {
        WPARAM vk;
        int bar;
        WPARAM code;
        bool ctrl_horizontal;
    };
    static constexpr Key keys[] = {
        {VK_UP, SB_VERT, SB_LINEUP, false},     {VK_DOWN, SB_VERT, SB_LINEDOWN, false},
        {VK_LEFT, SB_HORZ, SB_LINELEFT, false}, {VK_RIGHT, SB_HORZ, SB_LINERIGHT, false},
        {VK_PRIOR, SB_VERT, SB_PAGEUP, true},   {VK_NEXT, SB_VERT, SB_PAGEDOWN, true},
        {VK_HOME, SB_VERT, SB_TOP, true},       {VK_END, SB_VERT, SB_BOTTOM, true},
    };
    for (const Key& k : keys)
        if (k.vk == vk) {
            bar = k.ctrl_horizontal && ctrl ? SB_HORZ : k.bar;
            code = k.code;
            return true;
        }
    return false;
}

} // namespace

LRESULT default_key(Window& w, UINT msg, WPARAM vk, LPARAM lp) {
    HWND h = w.handle;
    if (msg == WM_KEYDOWN) {
        int bar;
        WPARAM code;
        if (!scroll_key(vk, model().ctrl_down, bar, code) || !w.bars[bar].visible) return 0;
        on_scroll(h, bar, code, 0);
        on_scroll(h, bar, SB_ENDSCROLL, 0);
        return 0;
    }
    if (w.is_dialog) return 0;
    if (msg == WM_SYSKEYDOWN && vk == VK_F4 && (lp & KF_ALTDOWN_BIT))
        post(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    else if ((msg == WM_SYSKEYDOWN && vk == VK_F10) || (msg == WM_SYSKEYUP && vk == VK_MENU))
        post(h, WM_SYSCOMMAND, SC_KEYMENU, 0);
    return 0;
}

void on_mouse_client(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return;
    HCURSOR c = w->cursor;
    if (!c) c = LoadCursor(nullptr, IDC_ARROW);
    if (c != model().current_cursor) show_cursor(c);
}

void on_focus(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (w) send(*w, WM_SETFOCUS, 0, 0);
}

void on_dialog_command(HWND dlg, int id) {
    Window* w = find_window(dlg);
    if (!w || !w->is_dialog || w->ended) return;
    send(*w, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)), 0);
}

void on_dialog_enter(HWND dlg) {
    Window* w = find_window(dlg);
    if (!w) return;
    on_dialog_command(dlg, w->def_button ? w->def_button : IDOK);
}

UINT menu_item_by_keys(HWND hwnd, const char* letters) {
    Window* w = find_window(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    if (!m || letters == nullptr || letters[0] == 0 || letters[1] == 0) return 0;
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    for (const Popup& p : m->popups) {
        if (access_letter(p.text) != lower(letters[0])) continue;
        for (const MenuItem& it : p.items)
            if (!(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) &&
                access_letter(it.text) == lower(letters[1]))
                return it.id;
        return 0;
    }
    return 0;
}

HCURSOR show_cursor(HCURSOR c) {
    Model& m = model();
    HCURSOR old = m.current_cursor;
    m.current_cursor = c;
    m.cursor_history.push_back(c);
    backend().show_cursor(c);
    return old;
}
namespace {

bool glob_ci(const char* p, const char* s) {
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*')
                ++p;
            if (p[1] == 0) return true;
            for (; *s; ++s)
                if (glob_ci(p + 1, s)) return true;
            return false;
        }
        if (*s == 0) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s)))
            return false;
        ++s;
    }
    return *s == 0;
}

} // namespace

bool pattern_matches(const std::string& patterns, const std::string& name) {
    std::size_t start = 0;
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string p = patterns.substr(start, end - start);
        while (!p.empty() && p.front() == ' ')
            p.erase(p.begin());
        while (!p.empty() && p.back() == ' ')
            p.pop_back();
        // "*.*" is every name, with or without a dot, as the old dialogs had it.
        if (p == "*.*" || (!p.empty() && glob_ci(p.c_str(), name.c_str()))) return true;
        start = end + 1;
    }
    return false;
}

} // namespace win::detail

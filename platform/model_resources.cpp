// The program's resources in the window model: found by name or number,
// menus made from their templates, cursor and icon pixels, menu labels.
#include "platform/model.h"

#include <cctype>
#include <cstring>

namespace win::detail {
namespace {

// Holds spans only, so the entries themselves stay with the program. Until RegisterResources has
// run the spans are empty and each lookup returns null.
ResourceTable g_resources;

bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one string has ended here; they are equal only if both have, so "menu" does not
    // match "menubar".
    return *a == *b;
}

// "#n" and MAKEINTRESOURCE(n) name the same resource.
std::optional<WORD> int_name(LPCSTR name) {
    if (name == nullptr) return std::nullopt;
    // Must come before name[0] is read: a number packed into the pointer is not a readable
    // address.
    if (IS_INTRESOURCE(name)) return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    if (name[0] != '#' || name[1] == 0) return std::nullopt;
    unsigned v = 0;
    for (const char* p = name + 1; *p; ++p) {
        // Testing v before it is multiplied keeps it at 655359 or less, so a long run of digits
        // cannot wrap round to a valid number. "#65536" passes the loop and is refused after it.
        if (*p < '0' || *p > '9' || v > 0xFFFF) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(*p - '0');
    }
    if (v > 0xFFFF) return std::nullopt;
    return static_cast<WORD>(v);
}

bool names_match(LPCSTR wanted, const char* resource) {
    if (wanted == nullptr || resource == nullptr) return false;
    auto a = int_name(wanted);
    auto b = int_name(resource);
    // A number matches only a number: "#7" equals "#07" and MAKEINTRESOURCE(7), but not the text
    // "7".
    if (a || b) return a && b && *a == *b;
    return same_name(wanted, resource);
}

template <class R> const R* find_in(std::span<const R> list, LPCSTR name) {
    // The first match in table order wins, so a later entry of the same name is not reached.
    for (const R& r : list)
        if (names_match(name, r.name)) return &r;
    return nullptr;
}

std::uint32_t pixel_of(const char* row, int x, bool cursor, const IconResource* icon) {
    char c = '.';
    // A null or short row counts as transparent from its end on.
    if (row != nullptr && std::strlen(row) > static_cast<std::size_t>(x)) c = row[x];
    if (cursor) {
        switch (c) {
        case '#':
        case '~':
            return 0xFF000000u; // inversion is not available on every display
        case 'o':
            return 0xFFFFFFFFu;
        default:
            return 0;
        }
    }
    int idx = -1;
    if (c >= '0' && c <= '9') idx = c - '0';
    if (c >= 'A' && c <= 'F') idx = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') idx = c - 'a' + 10;
    if (idx < 0) return 0;
    // idx is 0 to 15 here, within the 16 colours. With kVgaColours, '9' gives 0xFFFF0000: opaque
    // alpha on top, then red, green, blue.
    const RGBQUAD& q = icon->colours[static_cast<std::size_t>(idx)];
    return 0xFF000000u | (std::uint32_t{q.rgbRed} << 16) | (std::uint32_t{q.rgbGreen} << 8) |
           q.rgbBlue;
}

} // namespace

const MenuResource* find_menu_resource(LPCSTR name) {
    return find_in(g_resources.menus, name);
}
const DialogResource* find_dialog_resource(LPCSTR name) {
    return find_in(g_resources.dialogs, name);
}
const CursorResource* find_cursor_resource(LPCSTR name) {
    return find_in(g_resources.cursors, name);
}
const IconResource* find_icon_resource(LPCSTR name) {
    return find_in(g_resources.icons, name);
}

// Each call builds a separate menu under a new handle, so windows of one class can change their
// menus independently.
HMENU menu_from_resource(const MenuResource& res) {
    Menu menu;
    for (const PopupTemplate& p : res.popups) {
        Popup pop{p.text ? p.text : "", {}};
        for (const MenuItemTemplate& it : p.items) {
            MenuItem mi;
            mi.text = it.text ? it.text : "";
            mi.id = it.id;
            // Other template flags are dropped; a null text then adds MF_SEPARATOR even where the
            // template did not set it.
            mi.flags = it.flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
            if (it.text == nullptr) mi.flags |= MF_SEPARATOR;
            pop.items.push_back(mi);
        }
        menu.popups.push_back(std::move(pop));
    }
    HMENU h = model().new_handle<HMENU>();
    model().menus[key(h)] = std::move(menu);
    return h;
}

std::vector<std::uint32_t> cursor_argb(const CursorResource& res) {
    std::vector<std::uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            px[y * 32 + x] = pixel_of(res.rows[y], x, true, nullptr);
    return px;
}
std::vector<std::uint32_t> icon_argb(const IconResource& res) {
    std::vector<std::uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            px[y * 32 + x] = pixel_of(res.rows[y], x, false, &res);
    return px;
}

std::string strip_ampersands(const std::string& label) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Skips the mark and copies what follows as it is: "E&xit" gives "Exit", "A&&B" gives
        // "A&B". A lone '&' at the end is kept.
        if (label[i] == '&' && i + 1 < label.size()) ++i;
        out += label[i];
    }
    return out;
}
char access_letter(const std::string& label) {
    for (std::size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&') continue;
        // Steps over both characters of "&&", so that the second is not taken for a mark: "A&&B
        // &C" gives 'c'.
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(label[i + 1])));
    }
    return 0;
}

} // namespace win::detail

namespace win {
void RegisterResources(const ResourceTable& table) {
    // Cursors and icons already loaded keep pointing at entries of the former table, so that data
    // must stay alive too.
    detail::g_resources = table;
}
} // namespace win

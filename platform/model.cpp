// The window model's state: the model, the backend and its factory, and
// the look-up of handles.
#include "platform/model.h"

#include "platform/backend.h"
#include "platform/rect.h"

#include <cstdio>
#include <cstdlib>

namespace win::detail {
namespace {

// Holds the single backend and the single model, each reached through a function that creates it
// on first use. Objects live in the model's maps under the integer value of their handle, and the
// find functions return null for a handle that is not there. Installing a backend discards the
// whole model, and with it every handle and pointer obtained before.
std::unique_ptr<Backend> g_backend;
BackendFactory g_factory = nullptr;
std::unique_ptr<Model> g_model;

} // namespace

Model& model() {
    if (!g_model) {
        g_model = std::make_unique<Model>();
        Model& m = *g_model;
        GdiObj pal{GdiObj::Palette, true, {}, 0};
        // The 20 static colours of a palette device, as the default palette.
        static const BYTE stat[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        for (auto& c : stat)
            pal.entries.push_back({c[0], c[1], c[2], 0});
        // new_handle adds 0x10 before returning, so in a fresh model the palette gets 0x10010 and
        // the first brush 0x10020.
        m.default_palette = m.new_handle<HPALETTE>();
        m.objects[key(m.default_palette)] = pal;
        static const COLORREF brush[6] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                          RGB(128, 128, 128), RGB(64, 64, 64),
                                          RGB(0, 0, 0),       RGB(255, 255, 255)};
        for (int i = 0; i < 6; ++i) {
            m.stock_brushes[i] = m.new_handle<HBRUSH>();
            m.objects[key(m.stock_brushes[i])] = GdiObj{GdiObj::Brush, true, {}, brush[i]};
        }
    }
    return *g_model;
}

// The display is opened by the first call that needs it, so that a program
// can answer its command line without one.
Backend& backend() {
    if (!g_backend) {
        std::string error = "no display backend";
        if (g_factory) g_backend = g_factory(&error);
        // Reached with the default text when no factory was set, or with what the factory wrote
        // when it failed.
        if (!g_backend) {
            std::fprintf(stderr, "wkrv: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return *g_backend;
}
void set_backend_factory(BackendFactory f) {
    g_factory = f;
}
HINSTANCE program_instance() {
    return reinterpret_cast<HINSTANCE>(std::uintptr_t{0x1000});
}
// Unlike backend(), this asks without opening a display.
bool has_backend() {
    return g_backend != nullptr;
}

void set_backend(std::unique_ptr<Backend> b) {
    // The handle counter starts again with the new model, so a handle kept from the old one may
    // name a different object.
    g_model.reset();
    g_backend = std::move(b);
    model();
}

HWND register_window(std::unique_ptr<Window> w) {
    HWND h = model().new_handle<HWND>();
    // Set before the move below, which leaves w empty.
    w->handle = h;
    model().window_order.push_back(h);
    model().windows[key(h)] = std::move(w);
    return h;
}

// The map owns the window through a unique_ptr, so the pointer stays good while other windows come
// and go, but not once this one is erased.
Window* find_window(HWND hwnd) {
    auto& ws = model().windows;
    auto it = ws.find(key(hwnd));
    return it == ws.end() ? nullptr : it->second.get();
}
Menu* find_menu(HMENU hmenu) {
    auto& ms = model().menus;
    auto it = ms.find(key(hmenu));
    return it == ms.end() ? nullptr : &it->second;
}
const CursorObj* find_cursor(HCURSOR h) {
    auto& cs = model().cursors;
    auto it = cs.find(key(h));
    return it == cs.end() ? nullptr : &it->second;
}
const IconObj* find_icon(HICON h) {
    auto& is = model().icons;
    auto it = is.find(key(h));
    return it == is.end() ? nullptr : &it->second;
}
// May open the display, or end the program if that fails, since it goes through backend().
SysMetrics metrics() {
    return backend().metrics();
}

// Searches the pop-ups in order, and the first item with the id wins. Separators are passed over,
// as their id defaults to 0 and names no command.
MenuItem* Menu::find(UINT id) {
    for (auto& p : popups)
        for (auto& it : p.items)
            if (!(it.flags & MF_SEPARATOR) && it.id == id) return &it;
    return nullptr;
}
} // namespace win::detail

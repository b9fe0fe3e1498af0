// USER's modal boxes: message boxes and dialog boxes from the program's
// templates.
#include "platform/backend.h"
#include "platform/model.h"
#include "platform/rect.h"
#include "platform/windows.h"

#include <cstdio>

namespace win {
using namespace detail;

namespace {

// Shows modal boxes. A message box goes straight to the backend, while DialogBox turns a template
// into a registered Window with its controls, sends WM_INITDIALOG and lets the backend run it.
// EndDialog only marks that Window ended and stores the result, which DialogBox returns once the
// run is over.
WORD system_id(LPCSTR name) {
    return IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)) : 0;
}

} // namespace

// ------------------------------------------------------------------ modal boxes
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return backend().message_box(owner, text ? text : "", caption ? caption : "Error", type);
}

int DialogBox(HINSTANCE hInstance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    const DialogResource* res = find_dialog_resource(templateName);
    if (!res || !proc) return -1;
    SysMetrics m = detail::metrics();
    // Dialog units are quarters of the base width and eighths of the base height; the added half
    // divisor rounds to nearest. With a base width of 7, 5 units give (35 + 2) / 4 = 9.
    auto dx = [&](int v) { return (v * m.dlgBaseX + 2) / 4; };
    auto dy = [&](int v) { return (v * m.dlgBaseY + 4) / 8; };

    auto d = std::make_unique<Window>();
    d->is_dialog = true;
    d->dlgproc = proc;
    d->owner = owner;
    d->instance = hInstance;
    d->style = res->style;
    d->title = res->caption ? res->caption : "";
    if (IS_INTRESOURCE(templateName)) {
        // Formatted into a buffer: GCC 12 misreads the inlined copies of a
        // short literal plus a number string as overlapping (-Wrestrict).
        char name[8];
        // The longest name, "#65535", takes 7 bytes with its zero.
        std::snprintf(name, sizeof name, "#%u", static_cast<unsigned>(system_id(templateName)));
        d->dialog_name = name;
    } else {
        d->dialog_name = templateName;
    }
    d->background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    set_frame_metrics(*d);
    int ox = 0, oy = 0;
    if (Window* o = find_window(owner)) {
        POINT co = o->client_origin();
        ox = o->outer.left + co.x;
        oy = o->outer.top + co.y;
    }
    d->client_w = dx(res->cx);
    d->client_h = dy(res->cy);
    int x = ox + dx(res->x), y = oy + dy(res->y);
    d->outer = RECT{x, y, x + d->client_w + 2 * d->frame_x,
                    y + d->client_h + 2 * d->frame_y + d->caption_h};
    d->fb.assign(static_cast<std::size_t>(d->client_w) * d->client_h * 3, 0xC0);
    for (const DialogItemTemplate& it : res->items) {
        // Right and bottom edges are converted as sums, so that neighbours meet. With a base width
        // of 7, a control at 2 of width 1 ends at dx(3) = 5, where the next begins; dx(2) + dx(1)
        // would be 6.
        Control c{it.kind, it.id, it.text ? it.text : "",
                  RECT{dx(it.x), dy(it.y), dx(it.x + it.cx), dy(it.y + it.cy)}, nullptr};
        if (it.kind == DialogControl::Icon) c.icon = LoadIcon(hInstance, c.text.c_str());
        // The first default button wins; id 0 counts as none.
        if (it.kind == DialogControl::DefPushButton && d->def_button == 0) d->def_button = it.id;
        d->controls.push_back(std::move(c));
    }
    Window& dlg = *d;
    HWND h = register_window(std::move(d));
    dlg.visible = true;
    dlg.shown_once = true;
    send(dlg, WM_INITDIALOG, 0, 0);
    // The procedure may already have ended or destroyed the dialog in WM_INITDIALOG, so the handle
    // is looked up before dlg is read.
    if (find_window(h) && !dlg.ended) backend().run_dialog(dlg);
    if (!find_window(h)) return -1;
    int result = dlg.ended ? dlg.result : -1;
    DestroyWindow(h);
    return result;
}

int DialogBox(HINSTANCE hInstance, LPCSTR templateName, HWND owner, FARPROC proc) {
    return DialogBox(hInstance, templateName, owner, reinterpret_cast<DLGPROC>(proc));
}

BOOL EndDialog(HWND hDlg, int result) {
    Window* w = find_window(hDlg);
    if (!w || !w->is_dialog) return FALSE;
    w->ended = true;
    w->result = result;
    return TRUE;
}

} // namespace win

// The message queue: sending, posting, taking the next message (posted
// ones, then WM_QUIT, then paints) and running modal loops.
#include "platform/model.h"

#include "platform/backend.h"
#include "platform/rect.h"

namespace win::detail {

LRESULT send(Window& w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = w.handle;
    if (w.is_dialog) {
        // The dialog's own window procedure: the program's dialog procedure
        // first, then the default handling of a dialog.
        BOOL handled = w.dlgproc ? w.dlgproc(h, msg, wp, lp) : FALSE;
        if (handled) return handled;
        if (!find_window(h)) return 0;
        if (msg == WM_CLOSE) on_dialog_command(h, IDCANCEL);
        return 0;
    }
    if (w.proc == nullptr) return DefWindowProc(h, msg, wp, lp);
    return w.proc(h, msg, wp, lp);
}

void post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    model().queue.push_back(MSG{hwnd, msg, wp, lp, 0, {0, 0}});
}

bool next_message(MSG* msg, bool remove) {
    Model& m = model();
    if (!m.queue.empty()) {
        *msg = m.queue.front();
        if (remove) m.queue.pop_front();
        return true;
    }
    if (m.quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m.quit_code), 0, 0, {0, 0}};
        if (remove) m.quit = false;
        return true;
    }
    for (HWND h : m.window_order) {
        Window* w = find_window(h);
        if (w && w->visible && !w->iconic && !is_empty(w->update)) {
            *msg = MSG{h, WM_PAINT, 0, 0, 0, {0, 0}};
            return true;
        }
    }
    return false;
}

int dispatch_pending() {
    int n = 0;
    int paints = 0;
    MSG msg;
    while (next_message(&msg, false)) {
        if (msg.message == WM_QUIT) break;
        next_message(&msg, true);
        if (msg.message == WM_PAINT && ++paints > 10000) break; // a procedure that never validates
        DispatchMessage(&msg);
        ++n;
    }
    return n;
}

void modal_loop(const std::function<bool()>& done) {
    while (!done()) {
        dispatch_pending();
        if (done()) break;
        if (!backend().wait_for_input()) break;
    }
}
} // namespace win::detail

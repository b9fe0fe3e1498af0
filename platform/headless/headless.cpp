// The headless backend and the test-control calls.
#include "platform/headless/headless.h"

#include "platform/backend.h"
#include "platform/model.h"

#include <algorithm>
#include <deque>

namespace win::headless {
using namespace win::detail;

namespace {

// Sizes of a 640 x 480 display of the old platform, with an 8 x 16 system font.
// SM_CXMIN holds a frame and three caption buttons, SM_CYMIN a frame and the
// caption.
constexpr SysMetrics kMetrics{4, 4, 20, 18, 17, 17, 4, 4, 8, 16, 2 * 4 + 3 * 17, 2 * 4 + 20};

// What a test has scripted and what the backend has recorded. It lives inside one HeadlessBackend,
// so the backend that init() installs starts with empty queues, empty records and the default 1024
// x 768 screen.
struct Session {
    int screen_w = 1024, screen_h = 768;
    std::deque<std::function<void()>> actions;
    // Set once a wait finds no action left. Queueing more actions does not clear it.
    bool idle_exhausted = false;
    std::vector<MessageBoxRecord> boxes;
    std::deque<int> box_answers;
    // An entry of nullopt gives the same answer as an empty queue: no file chosen.
    std::deque<std::optional<std::string>> file_answers;
    std::vector<OpenFileRecord> files;
    // Not consumed by use: the same script runs for each later dialog until script_dialog()
    // replaces it.
    std::function<void(HWND)> dialog_script;
    std::vector<DialogRecord> dialogs;
    int menu_bar_entries = 0;
};

class HeadlessBackend final : public Backend {
  public:
    Session s;

    SysMetrics metrics() const override { return kMetrics; }
    void screen_size(int& w, int& h) const override {
        w = s.screen_w;
        h = s.screen_h;
    }
    // Stands in for waiting on the user: each call runs one queued action, first in first out.
    // False means there is nothing left that could produce input.
    bool wait_for_input() override {
        if (s.actions.empty()) {
            s.idle_exhausted = true;
            return false;
        }
        // The action leaves the queue before it runs, because it may queue more actions or start a
        // nested wait that lands here again. Left at the front, it would run a second time.
        auto a = std::move(s.actions.front());
        s.actions.pop_front();
        a();
        return true;
    }
    // Records the box, then takes the next scripted answer. With none queued it answers IDOK,
    // whatever buttons the type asks for.
    int message_box(HWND owner, const std::string& text, const std::string& caption,
                    UINT type) override {
        s.boxes.push_back({owner, text, caption, type});
        if (s.box_answers.empty()) return IDOK;
        int a = s.box_answers.front();
        s.box_answers.pop_front();
        return a;
    }
    // The request is recorded before the answer is looked up, so a call with no scripted answer
    // shows up too. Its result stays FALSE until open_file_result() fills it in.
    std::optional<std::string> open_file(const OpenFileRequest& r) override {
        OpenFileRecord rec{r.owner,    r.filters,   r.filter_index, r.initial_name,
                           r.max_file, r.directory, r.title,        FALSE};
        s.files.push_back(rec);
        if (s.file_answers.empty()) return std::nullopt;
        auto a = s.file_answers.front();
        s.file_answers.pop_front();
        return a;
    }
    void enter_menu_bar(Window&) override { ++s.menu_bar_entries; }
    // The result belongs to the newest record, so it has to be reported before another file dialog
    // is recorded.
    void open_file_result(BOOL r) override {
        if (!s.files.empty()) s.files.back().result = r;
    }
    // Runs a modal dialog to its end without waiting for input: record it, run the script, then
    // close whatever the script left open. The description is taken first because the script may
    // change or destroy the window.
    void run_dialog(Window& dlg) override {
        // The handle is kept and looked up again after each step, since the reference dlg may
        // dangle once the script or a command has destroyed the window.
        HWND h = dlg.handle;
        DialogRecord rec;
        rec.name = dlg.dialog_name;
        rec.caption = dlg.title;
        rec.owner = dlg.owner;
        rec.rect = dlg.outer;
        for (const Control& c : dlg.controls) {
            const char* kind = "text";
            if (c.kind == DialogControl::Icon) kind = "icon";
            if (c.kind == DialogControl::PushButton) kind = "button";
            if (c.kind == DialogControl::DefPushButton) kind = "defbutton";
            rec.controls.push_back({c.id, kind, c.text, c.rect});
        }
        // Stays -1 if the window no longer exists when its result is read below.
        rec.result = -1;
        // An index, not a reference: a script that opens another dialog appends to the vector,
        // which can move its elements.
        std::size_t index = s.dialogs.size();
        s.dialogs.push_back(rec);
        if (s.dialog_script) s.dialog_script(h);
        Window* w = find_window(h);
        // A dialog still open after the script gets its default button, or IDCANCEL when
        // def_button is 0.
        if (w && !w->ended) on_dialog_command(h, w->def_button ? w->def_button : IDCANCEL);
        w = find_window(h);
        // The dialog's own code may ignore that command, so it is ended here with -1 and the call
        // cannot hang.
        if (w && !w->ended) EndDialog(h, -1);
        if ((w = find_window(h)) != nullptr) s.dialogs[index].result = w->result;
    }
};

std::unique_ptr<Backend> make_headless_backend() {
    return std::make_unique<HeadlessBackend>();
}

// Returns null when a backend of another kind is installed, because the cast then fails.
HeadlessBackend* hb() {
    // The headless backend, installed when a test acts before init().
    if (!has_backend()) set_backend(make_headless_backend());
    return dynamic_cast<HeadlessBackend*>(&backend());
}

// With another kind of backend installed, scripts and queries share one static session that no
// backend reads.
Session& session() {
    static Session none;
    HeadlessBackend* b = hb();
    return b ? b->s : none;
}

} // namespace

// The backend goes in before the size is set, because set_screen_size() writes to the session of
// the current backend.
void init(int screenWidth, int screenHeight) {
    set_backend(make_headless_backend());
    set_screen_size(screenWidth, screenHeight);
}

void set_screen_size(int width, int height) {
    session().screen_w = width;
    session().screen_h = height;
}

HINSTANCE program_instance() {
    // The qualifier matters: the plain name would find this function and recurse without end.
    return detail::program_instance();
}

void press_key(HWND hwnd, WPARAM vk, bool ctrl, bool alt) {
    on_key(hwnd, vk, ctrl, alt);
}

void drop_uri_list(HWND hwnd, const std::string& list) {
    on_drop_files(hwnd, paths_of_uri_list(list));
}

void type_char(HWND hwnd, char c) {
    on_char(hwnd, c);
}

void press_alt_alone(HWND hwnd) {
    on_alt_alone(hwnd);
}

int menu_bar_entries() {
    return session().menu_bar_entries;
}

// Groups the popup titles by the line of the menu bar they stand on. menu_breaks holds the indices
// that start a new line: five popups with a break at 3 give lines of three and two. Index 0 starts
// a line in any case, so lines.back() exists.
std::vector<std::vector<std::string>> menu_bar_lines(HWND hwnd) {
    std::vector<std::vector<std::string>> lines;
    Window* w = find_window(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    if (!m) return lines;
    for (std::size_t i = 0; i < m->popups.size(); ++i) {
        bool starts = i == 0 || std::find(w->menu_breaks.begin(), w->menu_breaks.end(), i) !=
                                    w->menu_breaks.end();
        if (starts) lines.emplace_back();
        lines.back().push_back(m->popups[i].text);
    }
    return lines;
}

// The first window in window_order that still exists and is not a dialog, or null.
HWND main_window() {
    for (HWND h : model().window_order) {
        Window* w = find_window(h);
        if (w && !w->is_dialog) return h;
    }
    return nullptr;
}

int pump() {
    return dispatch_pending();
}
bool quit_posted() {
    return model().quit || model().quit_seen;
}
int quit_code() {
    return model().quit_code;
}

// The action runs later, inside a wait, so whatever it captures must live until then.
void queue_action(std::function<void()> action) {
    session().actions.push_back(std::move(action));
}
bool idle_exhausted() {
    return session().idle_exhausted;
}

// The top left corner stays put, as when the lower right corner is dragged: a window at (10, 20)
// resized to 300 x 200 gets the rectangle 10, 20, 310, 220.
void user_resize(HWND hwnd, int outerWidth, int outerHeight) {
    Window* w = find_window(hwnd);
    if (!w) return;
    on_outer_changed(hwnd, RECT{w->outer.left, w->outer.top, w->outer.left + outerWidth,
                                w->outer.top + outerHeight});
}
void minimize(HWND hwnd) {
    on_minimize(hwnd);
}
void restore(HWND hwnd) {
    on_restore(hwnd);
}
void close_button(HWND hwnd) {
    on_close_button(hwnd);
}
void focus(HWND hwnd) {
    on_focus(hwnd);
}
void mouse_into_client(HWND hwnd) {
    on_mouse_client(hwnd);
}

// Covers the parts that send a single code. click_scroll_bar() handles Thumb itself, since that
// takes two.
static WPARAM code_of(ScrollPart p) {
    switch (p) {
    case ScrollPart::LineUp:
        return SB_LINEUP;
    case ScrollPart::LineDown:
        return SB_LINEDOWN;
    case ScrollPart::PageUp:
        return SB_PAGEUP;
    case ScrollPart::PageDown:
        return SB_PAGEDOWN;
    case ScrollPart::Thumb:
        return SB_THUMBPOSITION;
    }
    return SB_ENDSCROLL;
}

// Sends what one click sends: the code of the part, then SB_ENDSCROLL. False means no such window
// or bar, or a hidden bar, and then nothing is sent.
bool click_scroll_bar(HWND hwnd, int bar, ScrollPart part) {
    Window* w = find_window(hwnd);
    // bar is checked before it is used as an index into bars.
    if (!w || (bar != SB_HORZ && bar != SB_VERT) || !w->bars[bar].visible) return false;
    if (part == ScrollPart::Thumb) {
        // Pressing and releasing the thumb without moving it.
        int pos = w->bars[bar].pos;
        on_scroll(hwnd, bar, SB_THUMBTRACK, pos);
        on_scroll(hwnd, bar, SB_THUMBPOSITION, pos);
    } else {
        on_scroll(hwnd, bar, code_of(part), 0);
    }
    on_scroll(hwnd, bar, SB_ENDSCROLL, 0);
    return true;
}

// offset counts pixels along the bar, from 0 to length - 1. The part returned is the one hit
// before the click took effect; the thumb may have moved since.
std::optional<ScrollPart> click_scroll_bar_at(HWND hwnd, int bar, int offset) {
    Window* w = find_window(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT) || !w->bars[bar].visible) return std::nullopt;
    BarGeometry g = bar_geometry(*w, bar);
    if (offset < 0 || offset >= g.length) return std::nullopt;
    ScrollPart part = ScrollPart::Thumb;
    switch (bar_hit(g, offset)) {
    case BarHit::LineUp:
        part = ScrollPart::LineUp;
        break;
    case BarHit::LineDown:
        part = ScrollPart::LineDown;
        break;
    case BarHit::PageUp:
        part = ScrollPart::PageUp;
        break;
    case BarHit::PageDown:
        part = ScrollPart::PageDown;
        break;
    case BarHit::Thumb:
        part = ScrollPart::Thumb;
        break;
    }
    click_scroll_bar(hwnd, bar, part);
    return part;
}

// Positions 3 and 7 send SB_THUMBTRACK 3, SB_THUMBTRACK 7, SB_THUMBPOSITION 7 and SB_ENDSCROLL. An
// empty list is refused, as it has no last position to release at.
bool drag_thumb(HWND hwnd, int bar, const std::vector<int>& positions) {
    Window* w = find_window(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT) || !w->bars[bar].visible || positions.empty())
        return false;
    for (int p : positions)
        on_scroll(hwnd, bar, SB_THUMBTRACK, p);
    on_scroll(hwnd, bar, SB_THUMBPOSITION, positions.back());
    on_scroll(hwnd, bar, SB_ENDSCROLL, 0);
    return true;
}

// A hidden bar still reports its range and position, but with an empty rectangle.
ScrollBarState scroll_bar(HWND hwnd, int bar) {
    Window* w = find_window(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return {};
    const ScrollBar& sb = w->bars[bar];
    RECT r = sb.visible ? w->bar_rect(bar, detail::metrics()) : RECT{0, 0, 0, 0};
    return {sb.visible, sb.min, sb.max, sb.pos, r};
}

// Refuses an item that is greyed or disabled, so a true result means the command was passed on.
bool choose_menu(HWND hwnd, UINT id) {
    Window* w = find_window(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    MenuItem* it = m ? m->find(id) : nullptr;
    if (!it || (it->flags & (MF_GRAYED | MF_DISABLED))) return false;
    on_menu_command(hwnd, id);
    return true;
}

// An id of 0 means that the letters lead to no item.
bool menu_keys(HWND hwnd, const char* letters) {
    UINT id = menu_item_by_keys(hwnd, letters);
    if (id == 0) return false;
    on_menu_command(hwnd, id);
    return true;
}

// Only MF_GRAYED counts as greyed here. An item with MF_DISABLED alone looks enabled in this list,
// though choose_menu() refuses it.
std::vector<PopupState> menu_state(HWND hwnd) {
    std::vector<PopupState> out;
    Window* w = find_window(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    if (!m) return out;
    for (const Popup& p : m->popups) {
        PopupState ps{p.text, {}};
        for (const MenuItem& it : p.items)
            ps.items.push_back({it.text, it.id, (it.flags & MF_CHECKED) != 0,
                                (it.flags & MF_GRAYED) != 0, (it.flags & MF_SEPARATOR) != 0});
        out.push_back(std::move(ps));
    }
    return out;
}

std::string window_text(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w ? w->title : std::string();
}
RECT window_rect(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w ? w->outer : RECT{0, 0, 0, 0};
}
// Placed at client_origin(), so it need not start at 0, 0 as the rectangle of GetClientRect does.
RECT client_rect(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return RECT{0, 0, 0, 0};
    POINT o = w->client_origin();
    return RECT{o.x, o.y, o.x + w->client_w, o.y + w->client_h};
}

// Rows run from the top, with three bytes per pixel in the order red, green, blue. In a client
// area 100 wide, pixel (2, 1) starts at byte (1 * 100 + 2) * 3 = 306.
Pixels client_pixels(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return {};
    return Pixels{w->client_w, w->client_h, w->fb};
}
RECT update_rect(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w ? w->update : RECT{0, 0, 0, 0};
}

HCURSOR current_cursor() {
    return model().current_cursor;
}
std::vector<HCURSOR> cursor_history() {
    return model().cursor_history;
}
// idc must be an integer resource id; a real string pointer gives false instead of being compared
// as a number.
bool is_system_cursor(HCURSOR cursor, LPCSTR idc) {
    const CursorObj* c = find_cursor(cursor);
    return c && IS_INTRESOURCE(idc) && c->system == reinterpret_cast<std::uintptr_t>(idc);
}

const std::vector<MessageBoxRecord>& message_boxes() {
    return session().boxes;
}
void script_message_box_answer(int answer) {
    session().box_answers.push_back(answer);
}
void script_open_file(std::optional<std::string> path) {
    session().file_answers.push_back(std::move(path));
}
const std::vector<OpenFileRecord>& open_file_dialogs() {
    return session().files;
}
bool pattern_matches(const std::string& patterns, const std::string& name) {
    return detail::pattern_matches(patterns, name);
}

// An empty function removes the script, and later dialogs then close by their default button.
void script_dialog(std::function<void(HWND)> script) {
    session().dialog_script = std::move(script);
}
void press_button(HWND dlg, int id) {
    on_dialog_command(dlg, id);
}
void press_key_enter(HWND dlg) {
    on_dialog_enter(dlg);
}
// Escape sends IDCANCEL whether or not the dialog has a button with that id.
void press_key_escape(HWND dlg) {
    on_dialog_command(dlg, IDCANCEL);
}
const std::vector<DialogRecord>& dialogs() {
    return session().dialogs;
}

// The last value is the number of device contexts open now, while the others are running counts.
GdiCounts gdi_counts() {
    const Counts& c = model().counts;
    return GdiCounts{c.palettes_created,
                     c.palettes_deleted,
                     c.brushes_created,
                     c.brushes_deleted,
                     c.bad_deletes,
                     c.deletes_while_selected,
                     static_cast<long>(model().dcs.size())};
}

HPALETTE selected_palette(HDC hdc) {
    auto& dcs = model().dcs;
    auto it = dcs.find(key(hdc));
    return it == dcs.end() ? nullptr : it->second.palette;
}

// Empty for an unknown handle and also for an object that is not a palette.
std::vector<PALETTEENTRY> palette_entries(HPALETTE hpal) {
    auto& objs = model().objects;
    auto it = objs.find(key(hpal));
    if (it == objs.end() || it->second.kind != GdiObj::Palette) return {};
    return it->second.entries;
}

Metrics metrics() {
    SysMetrics m = detail::metrics();
    return Metrics{m.cxFrame,   m.cyFrame,   m.cyCaption, m.cyMenu,
                   m.cxVScroll, m.cyHScroll, m.dlgBaseX,  m.dlgBaseY};
}

} // namespace win::headless

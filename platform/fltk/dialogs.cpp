// The modal windows of the backend: the dialog boxes of the program's
// templates and the message boxes.  A message box's window carries its text,
// exactly as the program passed it, and its caption in the UTF8_STRING
// properties _WKRV_TEXT and _WKRV_CAPTION, for programs that check what the
// user is told (xprop -id W _WKRV_TEXT).
#include "platform/fltk/internal.h"

#include "platform/windows.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

namespace win::detail::fltk {
namespace {

// Builds the backend's modal windows from FLTK widgets and blocks in run_modal() until there is an
// answer, while the program's messages go on being dispatched. A dialog box is laid out once from
// the model's controls; after that its buttons, Enter and closing only report to the model, and
// run_dialog() waits until the model marks the window ended or no longer has it. A message box
// keeps its answer in its own result field, which message_box() polls. The callbacks neither hide
// nor delete a window: the function that made it does so once the loop has returned.
class DialogWin : public Fl_Window {
  public:
    HWND hwnd;
    bool framed;
    std::vector<std::string> labels;
    // Pixel bytes behind the images, which point into them without a copy. Growing the outer
    // vector moves the inner ones, and their bytes stay where they are.
    std::vector<std::vector<uchar>> stores;
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;

    DialogWin(Window& d)
        : Fl_Window(d.outer.left, d.outer.top, std::max(1, d.outer.right - d.outer.left),
                    std::max(1, d.outer.bottom - d.outer.top)),
          hwnd(d.handle), framed(d.frame_x > 0) {
        copy_label(d.title.c_str());
        // WS_CAPTION is a mask of two bits, and a style with just one of them has no caption,
        // hence the comparison with the whole mask.
        if ((d.style & WS_CAPTION) != WS_CAPTION) clear_border();
        set_modal();
        // FLTK keeps the label pointers, and a short string holds its characters inside itself.
        // Without the reserve a growing vector would move the strings and leave earlier widgets
        // with dangling labels.
        labels.reserve(d.controls.size());
        // Controls are placed relative to the client area but FLTK children relative to the
        // window, so each is shifted by the client origin.
        POINT o = d.client_origin();
        for (const Control& c : d.controls) {
            int X = o.x + c.rect.left, Y = o.y + c.rect.top;
            int W = c.rect.right - c.rect.left, H = c.rect.bottom - c.rect.top;
            labels.push_back(literal_label(c.text));
            const char* text = labels.back().c_str();
            switch (c.kind) {
            case DialogControl::Icon: {
                const IconObj* io = find_icon(c.icon);
                // An icon that can't be found leaves its place empty; the other controls are still
                // made.
                if (!io || !io->res) break;
                auto* b = new Fl_Box(X, Y, 32, 32);
                b->box(FL_NO_BOX);
                stores.emplace_back();
                images.push_back(rgba_image(icon_argb(*io->res), stores.back()));
                b->image(images.back().get());
                break;
            }
            case DialogControl::LeftText:
            case DialogControl::CenteredText:
            case DialogControl::RightText: {
                auto* b = new Fl_Box(X, Y, W, H, text);
                b->box(FL_NO_BOX);
                b->labelfont(kSystemFont);
                b->labelsize(g_sizes.font_size);
                Fl_Align a = FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_CLIP;
                if (c.kind == DialogControl::LeftText) a |= FL_ALIGN_LEFT;
                if (c.kind == DialogControl::RightText) a |= FL_ALIGN_RIGHT;
                b->align(a);
                break;
            }
            case DialogControl::PushButton:
            case DialogControl::DefPushButton: {
                Fl_Button* b = c.kind == DialogControl::DefPushButton
                                   ? new Fl_Return_Button(X, Y, W, H, text)
                                   : new Fl_Button(X, Y, W, H, text);
                b->labelfont(kSystemFont);
                b->labelsize(g_sizes.font_size);
                // The control's id travels in the callback's data pointer itself, so nothing is
                // allocated; button_cb() casts it back.
                b->callback(button_cb, reinterpret_cast<void*>(static_cast<fl_intptr_t>(c.id)));
                break;
            }
            }
        }
        end();
        callback(close_cb, this);
    }

    static void button_cb(Fl_Widget* wdg, void* data) {
        auto* self = static_cast<DialogWin*>(wdg->window());
        on_dialog_command(self->hwnd, static_cast<int>(reinterpret_cast<fl_intptr_t>(data)));
    }
    static void close_cb(Fl_Widget*, void* data) {
        // Escape and the window manager's close both mean Cancel.
        on_dialog_command(static_cast<DialogWin*>(data)->hwnd, IDCANCEL);
    }
    int handle(int e) override {
        // Enter is offered to the widgets first, so a default button fires through button_cb().
        // Only when none takes it does the model hear of it, and the key counts as used either
        // way.
        if (e == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            if (Fl_Window::handle(e)) return 1; // a default button took it
            on_dialog_enter(hwnd);
            return 1;
        }
        return Fl_Window::handle(e);
    }
    void draw() override {
        // The frame is painted after the children, so it lies over whatever reaches the window's
        // edge.
        Fl_Window::draw();
        if (framed) {
            fl_color(FL_BLACK);
            fl_rect(0, 0, w(), h());
            fl_draw_box(FL_UP_FRAME, 1, 1, w() - 2, h() - 2, FL_BACKGROUND_COLOR);
        }
    }
};

// A message box: the text, and buttons for the type.
class MessageWin : public Fl_Window {
  public:
    // Zero means no answer yet, so every button must carry a nonzero id.
    int result = 0;
    int cancel_result;
    // Owns the characters the text's Fl_Box points to, so it must not change while the box is
    // shown.
    std::string text;
    MessageWin(int W, int H, const char* caption, int cancel)
        : Fl_Window(W, H), cancel_result(cancel) {
        copy_label(caption);
        set_modal();
        callback(close_cb, this);
    }
    static void close_cb(Fl_Widget*, void* data) {
        auto* self = static_cast<MessageWin*>(data);
        self->result = self->cancel_result;
    }
    static void button_cb(Fl_Widget* wdg, void* data) {
        static_cast<MessageWin*>(wdg->window())->result =
            static_cast<int>(reinterpret_cast<fl_intptr_t>(data));
    }
};

struct BoxButton {
    // Not copied by FLTK, so it must outlive the button; the string literals of box_buttons() do.
    const char* label;
    int result;
};
// The buttons of a message box type, and the answer that closing it gives.
std::vector<BoxButton> box_buttons(UINT type, int& cancel) {
    // Only the low four bits choose the buttons; other flags in type are ignored here.
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        cancel = IDCANCEL;
        return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_YESNO:
        cancel = IDNO;
        return {{"&Yes", IDYES}, {"&No", IDNO}};
    case 3:
        cancel = IDCANCEL;
        return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
    default:
        cancel = IDOK;
        return {{"OK", IDOK}};
    }
}

} // namespace

void run_modal(Fl_Window* win, const std::function<bool()>& done) {
    win->show();
    while (win->shown() && !done()) {
        dispatch_pending();
        // A dispatched message may have finished the window. Without this second test Fl::wait()
        // could sleep until some unrelated event arrives.
        if (done()) break;
        Fl::wait();
    }
}

namespace {

// The size of the text in the system font, wrapped at 560 pixels at 96 dpi.
void measure_text(const std::string& body, int& tw, int& th) {
    fl_font(kSystemFont, g_sizes.font_size);
    // A width of zero tells fl_measure() not to wrap; a nonzero one is the width to wrap at. Text
    // 900 pixels wide at scale 1 is therefore measured again at 560 to get its real height.
    tw = th = 0;
    fl_measure(body.c_str(), tw, th, 0);
    const int widest = g_sizes.px(560);
    if (tw > widest) {
        tw = widest;
        th = 0;
        fl_measure(body.c_str(), tw, th, 0);
    }
}

// A row of buttons, centred at the bottom of the box, the first the default.
void add_buttons(MessageWin* win, const std::vector<BoxButton>& buttons, int row, int bw, int bh,
                 int gap) {
    int bx = (win->w() - row) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        int by = win->h() - bh - g_sizes.px(14);
        Fl_Button* b = i == 0 ? new Fl_Return_Button(bx, by, bw, bh, buttons[i].label)
                              : new Fl_Button(bx, by, bw, bh, buttons[i].label);
        b->labelfont(kSystemFont);
        b->labelsize(g_sizes.font_size);
        b->callback(MessageWin::button_cb,
                    reinterpret_cast<void*>(static_cast<fl_intptr_t>(buttons[i].result)));
        bx += bw + gap;
    }
}

// The box with its text (trailing line ends dropped) and the buttons of its type.
MessageWin* build_message_box(const std::string& text, const std::string& caption, UINT type) {
    std::string body = text;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    body = literal_label(body);
    int tw = 0, th = 0;
    measure_text(body, tw, th);
    int cancel = IDOK;
    const std::vector<BoxButton> buttons = box_buttons(type, cancel);
    const int bw = g_sizes.px(80), bh = g_sizes.px(26), gap = g_sizes.px(10);
    const int n = static_cast<int>(buttons.size());
    const int row = n * bw + (n - 1) * gap;
    int W = std::max(tw + g_sizes.px(60), row + g_sizes.px(40)),
        H = th + g_sizes.px(30) + bh + g_sizes.px(24);
    // The new window becomes FLTK's current group, so the label and buttons made before end() join
    // it without being added by hand.
    auto* win = new MessageWin(W, H, caption.c_str(), cancel);
    win->text = body;
    auto* label =
        new Fl_Box(g_sizes.px(24), g_sizes.px(18), W - g_sizes.px(36), th, win->text.c_str());
    label->box(FL_NO_BOX);
    label->labelfont(kSystemFont);
    label->labelsize(g_sizes.font_size);
    label->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
    add_buttons(win, buttons, row, bw, bh, gap);
    win->end();
    return win;
}

} // namespace

int message_box(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    MessageWin* win = build_message_box(text, caption, type);
    place_over(win, owner);
    // The properties need an X window, which exists only once the box is shown.
    win->show();
    // The text as the program gave it (line feeds and all) and the caption.
    set_text_property(win, "_WKRV_TEXT", text);
    set_text_property(win, "_WKRV_CAPTION", caption);
    XFlush(fl_display);
    run_modal(win, [win] { return win->result != 0; });
    // The loop also ends when the window is hidden without an answer; that counts as closing it.
    int result = win->result ? win->result : win->cancel_result;
    win->hide();
    delete win;
    return result;
}

void place_over(Fl_Window* win, HWND owner) {
    int sx, sy, sw, sh;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    int cx = sx + sw / 2, cy = sy + sh / 2;
    if (Window* o = find_window(owner)) {
        cx = (o->outer.left + o->outer.right) / 2;
        cy = (o->outer.top + o->outer.bottom) / 2;
    }
    // For a window larger than the screen the upper bound would fall below the lower one, which
    // std::clamp doesn't allow; the max makes them equal and pins the window to the screen's top
    // left. On a screen starting at 0, a box 300 wide over an owner centred at 50 gets -100,
    // clamped to 0.
    int X = std::clamp(cx - win->w() / 2, sx, std::max(sx, sx + sw - win->w()));
    int Y = std::clamp(cy - win->h() / 2, sy, std::max(sy, sy + sh - win->h()));
    win->position(X, Y);
}

// FLTK's filter list, "Name (pattern)\tName (pattern)", with the

void run_dialog(Window& d) {
    auto* dw = new DialogWin(d);
    // The loop keeps the handle, not the reference: messages may destroy the window meanwhile, so
    // it is looked up on each test and d is not touched again.
    HWND h = d.handle;
    run_modal(dw, [h] {
        Window* w = find_window(h);
        return w == nullptr || w->ended;
    });
    dw->hide();
    delete dw;
}

} // namespace win::detail::fltk

// The window layer's model through the headless backend: geometry and WM_SIZE,
// scroll bars, ScrollWindow, painting DIBs, palettes, menus, cursors, the modal
// boxes and the message loop.
#include "platform/headless/headless.h"
#include "platform/model.h"
#include "platform/resources.h"
#include "platform/windows.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace win;
namespace hl = win::headless;

namespace {

// ------------------------------------------------------------------ resources
constexpr MenuItemTemplate kFile[] = {
    {"&Open...", 101}, {"&Redraw", 102}, {nullptr, 0, MF_SEPARATOR}, {"E&xit", 103}};
// The three items start in the three states the menu test needs: 201 unchecked, 204 checked and
// 205 grayed. The letter after & is the access key, so D then A reaches 204, while D then L must
// do nothing.
constexpr MenuItemTemplate kDisplay[] = {
    {"&Gray only", 201}, {"&Auto", 204, MF_CHECKED}, {"&Locked", 205, MF_GRAYED}};
// The order here is the order the tests index by: state[0] is &File and state[1] is &Display. The
// menu bar wrapping test also expects these two captions as they are written.
constexpr PopupTemplate kPopups[] = {{"&File", kFile}, {"&Display", kDisplay}};
constexpr MenuResource kMenus[] = {{"#1", kPopups}};

// Positions and sizes are in dialog units. There is no default push button in this list, so an
// unscripted run of the box must fall back to Cancel.
constexpr DialogItemTemplate kAboutItems[] = {
    {DialogControl::Icon, IDC_STATIC, "Prog", 14, 10, 13, 13},
    {DialogControl::CenteredText, IDC_STATIC, "Program   version 1.0", 27, 12, 92, 8},
    {DialogControl::PushButton, IDOK, "OK", 57, 60, 32, 14},
};
// Button 7 is the default one, and about_proc does not end the dialog for it. An unscripted run
// therefore presses it, sees the box still open and has to end it with -1.
constexpr DialogItemTemplate kAskItems[] = {
    {DialogControl::DefPushButton, 7, "Go", 10, 10, 30, 14},
};
constexpr DialogResource kDialogs[] = {
    {"About", WS_POPUP | DS_MODALFRAME, 27, 20, 146, 80, "", kAboutItems},
    {"Ask", WS_POPUP | WS_CAPTION, 0, 0, 60, 40, "Ask", kAskItems},
};

// The cursor is looked up as "HAND", "hand" and "Hand", and the icon below as "prog", so these
// tables also check that resource names are matched without regard to case.
constexpr CursorResource kCursors[] = {{"hand", 13, 5, {}}};
constexpr IconResource kIcons[] = {{"Prog", kVgaColours, {}}};
constexpr ResourceTable kResources{kMenus, kDialogs, kCursors, kIcons};

// ------------------------------------------------------------------ a recording window
struct Msg {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
// Messages in the order they arrived, without the paint messages. A test clears it just before the
// step it measures; counts without a clear in between add up, as in the minimise and restore test.
std::vector<Msg> g_log;
// What the window does on WM_SIZE, if anything (e.g. toggling a bar).
void (*g_on_size)(HWND, int, int) = nullptr;
// A DIB painted at WM_PAINT at (-g_xs, -g_ys), as a scrolling viewer does.
const BITMAPINFOHEADER* g_dib = nullptr;
// Belongs to g_dib and is read when that is set, so resetting g_dib alone is enough to stop the
// painting. Both point into a Dib that the test owns.
const std::uint8_t* g_bits = nullptr;
int g_xs = 0, g_ys = 0;
// The update rectangle of each WM_PAINT, kept apart from g_log so that tests can count paints
// without upsetting their message counts.
std::vector<RECT> g_paints;

// The message is logged before it is acted on, so a WM_SIZE that g_on_size brings about stands
// after the one that caused it, and the last entry carries the final size.
LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT && msg != WM_ERASEBKGND) g_log.push_back({msg, wp, lp});
    switch (msg) {
    case WM_SIZE:
        // A minimised window has no client size worth computing ranges from, so the hook is passed
        // over, though the message itself is still in the log.
        if (g_on_size && wp != SIZE_MINIMIZED) g_on_size(hwnd, LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region. Without it the region would stay pending
        // and WM_PAINT would be produced again and again.
        HDC hdc = BeginPaint(hwnd, &ps);
        g_paints.push_back(ps.rcPaint);
        // The whole DIB is offered each time and the device context clips it to the update region.
        // The negative origin does the scrolling: with g_xs = 7, picture column 7 lands on client
        // column 0.
        if (g_dib)
            SetDIBitsToDevice(hdc, -g_xs, -g_ys, g_dib->biWidth, g_dib->biHeight, 0, 0, 0,
                              static_cast<UINT>(g_dib->biHeight), g_bits, g_dib, DIB_RGB_COLORS);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        // The 7 is an exit code that the closing test looks for in WM_QUIT's wParam, to see that
        // the loop ended through this line.
        PostQuitMessage(7);
        return 0;
    default:
        // WM_CLOSE has to get here: the default handling destroys the window, which brings the
        // WM_DESTROY above and with it the end of the message loop.
        return DefWindowProc(hwnd, msg, wp, lp);
    }
}

// Copies the matching messages and leaves g_log as it was, so asking twice gives the same answer
// until the log is cleared.
std::vector<Msg> taken(UINT which) {
    std::vector<Msg> r;
    for (const Msg& m : g_log)
        if (m.msg == which) r.push_back(m);
    return r;
}

// An 8-bit DIB in one block: header, 256 colours, bottom-up rows.  Pixel
// (x, y from the top) has index idx(x, y); colour i is (i, 255 - i, 3i).
struct Dib {
    // Owns everything that header() and bits() point into, so a Dib must stay alive and its block
    // unresized for as long as g_dib and g_bits refer to it.
    std::vector<std::uint8_t> block;
    int w, h;
    std::size_t stride;
    Dib(int width, int height, bool top_down = false) : w(width), h(height) {
        // DIB rows are padded to a multiple of four bytes: a width of 77 gives (77 + 3) & ~3 = 80,
        // 9 gives 12 and 5 gives 8.
        stride = static_cast<std::size_t>((width + 3) & ~3);
        // The fill value survives in the row padding. At width 77, three bytes a row keep 0xEE, so
        // a painter that took the rows as unpadded would show shifted pixels and index 238.
        block.assign(sizeof(BITMAPINFOHEADER) + 1024 + stride * height, 0xEE);
        // A negative biHeight is how a DIB says that its rows run from the top down. The member h
        // keeps the positive height in both cases.
        BITMAPINFOHEADER bi{40, width, top_down ? -height : height, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
        std::memcpy(block.data(), &bi, sizeof bi);
        // RGBQUAD stores blue first, then green and red, which is why 3 * i comes first here and
        // last in rgb().
        auto* q = reinterpret_cast<RGBQUAD*>(block.data() + 40);
        for (int i = 0; i < 256; ++i)
            q[i] = RGBQUAD{static_cast<BYTE>(3 * i), static_cast<BYTE>(255 - i),
                           static_cast<BYTE>(i), 0};
        for (int y = 0; y < height; ++y) {
            // Bottom-up storage puts the picture's top row last: with a height of 23, y = 0 goes
            // to stored row 22 and y = 22 to stored row 0.
            int row = top_down ? y : height - 1 - y;
            for (int x = 0; x < width; ++x)
                bits()[row * stride + x] = idx(x, y);
        }
    }
    // The index wraps at 256, so (40, 0) gives 280 - 256 = 24. One step in x changes it by 7 and
    // one in y by 13, so a picture painted one pixel off does not match.
    static std::uint8_t idx(int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 13); }
    // The colour in the form that Pixels::at is compared with, 0xRRGGBB. For i = 100: red 100,
    // green 155, blue 300 - 256 = 44, which is 0x649B2C. The cast on blue does the same wrap as
    // the colour table.
    static std::uint32_t rgb(int i) {
        return (static_cast<std::uint32_t>(i) << 16) | (static_cast<std::uint32_t>(255 - i) << 8) |
               static_cast<std::uint8_t>(3 * i);
    }
    const BITMAPINFOHEADER* header() const {
        return reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
    }
    std::uint8_t* bits() { return block.data() + 40 + 1024; }
};

// Gives each test a window that is already shown and painted, on a 1024 x 768 screen, with empty
// logs. Counts in the tests therefore begin at zero and leave out what creating the window sent.
class Layer : public ::testing::Test {
  protected:
    HWND hwnd{};
    HINSTANCE inst{};
    hl::Metrics m{};
    // The class menu; none for tests of small client areas, which a menu bar
    // would wrap around.
    const char* menu_name = "#1";

    // Also called from inside a test, to get a new window after the last one was destroyed, so it
    // must reset the shared globals as well as build the window. The backend is started first,
    // since what follows works on it.
    void SetUp() override {
        hl::init(1024, 768);
        // The resources must be known before the class is set up: LoadCursor below looks up the
        // hand cursor by name, and the class menu "#1" comes from the same table.
        RegisterResources(kResources);
        g_log.clear();
        g_paints.clear();
        g_on_size = nullptr;
        // The globals outlive a test, but the Dib they point to is usually a local of that test.
        // Without this reset the first paint of the next window would read freed memory.
        g_dib = nullptr;
        g_xs = g_ys = 0;
        m = hl::metrics();
        inst = hl::program_instance();
        WNDCLASS wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = recording_proc;
        wc.hInstance = inst;
        wc.hCursor = LoadCursor(inst, "HAND");
        // A class brush may be a system colour index plus one, so that index 0 is not taken for a
        // null brush. The painting tests expect this background to be 0xFFFFFF.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszMenuName = menu_name;
        wc.lpszClassName = "Test:MAIN";
        ASSERT_NE(RegisterClass(&wc), 0);
        hwnd = CreateWindowEx(0, "Test:MAIN", "Test", WS_OVERLAPPEDWINDOW, 10, 10, 320, 240,
                              nullptr, nullptr, inst, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // Showing, updating and pumping deliver the first size and paint messages, and the logs
        // are emptied after that. Clearing earlier would leave those messages in the first count
        // of the test.
        UpdateWindow(hwnd);
        hl::pump();
        g_log.clear();
        g_paints.clear();
    }

    RECT client() {
        RECT r;
        GetClientRect(hwnd, &r);
        return r;
    }
    // The outer size whose client area is exactly w x h (no bars).
    std::pair<int, int> fit(int w, int h) {
        // Room is made for one menu line, so with a menu the width asked for must be enough to
        // hold the bar unwrapped. Narrow client areas are tested in Painting, which has no menu.
        int menu = GetMenu(hwnd) ? GetSystemMetrics(SM_CYMENU) : 0;
        return {w + 2 * GetSystemMetrics(SM_CXFRAME),
                h + menu + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME)};
    }
};

// ------------------------------------------------------------------ geometry
TEST_F(Layer, OuterSizeIsClientPlusFrameCaptionMenuAndBars) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    RECT c = client();
    EXPECT_EQ(c.right, 320 - 2 * m.cxFrame);
    EXPECT_EQ(c.bottom, 240 - 2 * m.cyFrame - m.cyCaption - m.cyMenu);
    // The last size, 949 x 693, stays in force after the loop, and the scroll bar checks further
    // down subtract from those two numbers.
    struct Case {
        int w, h;
    } cases[] = {{200, 100}, {120, 1}, {640, 480}, {949, 693}};
    for (auto [w, h] : cases) {
        auto [ow, oh] = fit(w, h);
        ASSERT_TRUE(MoveWindow(hwnd, 10, 10, ow, oh, TRUE));
        c = client();
        EXPECT_EQ(c.right, w);
        EXPECT_EQ(c.bottom, h);
        RECT r;
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 10);
        EXPECT_EQ(r.right - r.left, ow);
        EXPECT_EQ(r.bottom - r.top, oh);
    }
    // The bars take their widths from the client area.
    SetScrollRange(hwnd, SB_VERT, 0, 50, FALSE);
    EXPECT_EQ(client().right, 949 - m.cxVScroll);
    SetScrollRange(hwnd, SB_HORZ, 0, 50, FALSE);
    EXPECT_EQ(client().bottom, 693 - m.cyHScroll);
    // This rectangle is measured from the window's own corner, as the bars' rectangles are, so the
    // two can be compared. GetClientRect would give 0 for left and top.
    RECT cr = hl::client_rect(hwnd);
    RECT vr = hl::scroll_bar(hwnd, SB_VERT).rect, hr = hl::scroll_bar(hwnd, SB_HORZ).rect;
    EXPECT_EQ(vr.left, cr.right);
    EXPECT_EQ(vr.right - vr.left, m.cxVScroll);
    EXPECT_EQ(hr.top, cr.bottom);
    EXPECT_EQ(hr.bottom - hr.top, m.cyHScroll);
    EXPECT_EQ(hr.right, cr.right); // the corner square belongs to neither bar
}

TEST_F(Layer, SizeMessageOnEveryClientChangeAndEveryMoveWindow) {
    auto sizes = [] {
        // Reads the log as it stands, so results add up between clears. Showing the bar and hiding
        // it again below are one and then two entries.
        std::vector<std::pair<int, int>> r;
        for (const Msg& msg : taken(WM_SIZE))
            r.emplace_back(LOWORD(msg.lp), HIWORD(msg.lp));
        return r;
    };
    hl::user_resize(hwnd, 400, 300);
    ASSERT_EQ(sizes().size(), 1u);
    EXPECT_EQ(sizes()[0],
              std::make_pair(400 - 2 * m.cxFrame, 300 - 2 * m.cyFrame - m.cyCaption - m.cyMenu));
    g_log.clear();
    hl::user_resize(hwnd, 400, 300); // no change: nothing
    EXPECT_TRUE(sizes().empty());
    RECT r;
    GetWindowRect(hwnd, &r);
    MoveWindow(hwnd, r.left, r.top, 400, 300, TRUE); // same size: still WM_SIZE
    EXPECT_EQ(sizes().size(), 1u);
    g_log.clear();
    // Taken before the bar appears, because both expectations rest on it: the shown bar takes
    // cyHScroll from ch, and the range 0 to 0 hides the bar and gives ch back.
    int cw = client().right, ch = client().bottom;
    SetScrollRange(hwnd, SB_HORZ, 0, 10, TRUE);
    SetScrollRange(hwnd, SB_HORZ, 0, 20, TRUE); // already shown: no change
    ASSERT_EQ(sizes().size(), 1u);
    EXPECT_EQ(sizes()[0], std::make_pair(cw, ch - m.cyHScroll));
    SetScrollRange(hwnd, SB_HORZ, 0, 0, TRUE);
    ASSERT_EQ(sizes().size(), 2u);
    EXPECT_EQ(sizes()[1], std::make_pair(cw, ch));
}

// A window that sets its ranges from WM_SIZE, as a scrolling viewer does: a bar
// that appears inside WM_SIZE makes a further WM_SIZE after it, so the ranges
// end up computed from the final client size.
int g_pic_w = 0, g_pic_h = 0;
// A picture that fits gives the range 0 to 0, which hides the bar. Once the first call shows or
// hides a bar, cx is out of date for the second; the WM_SIZE that the change brings then computes
// both ranges from the new client size.
void ranges_from_size(HWND hwnd, int cx, int cy) {
    SetScrollRange(hwnd, SB_VERT, 0, std::max(0, g_pic_h - cy), FALSE);
    SetScrollRange(hwnd, SB_HORZ, 0, std::max(0, g_pic_w - cx), FALSE);
}

// The 390 x 500 picture shows why one pass is not enough. Its width fits at first and its height
// does not, so the vertical bar appears; that bar narrows the client below 390, and the next
// WM_SIZE must show the horizontal bar too.
TEST_F(Layer, NestedSizeChangesEndWithTheFinalClientSize) {
    g_on_size = ranges_from_size;
    struct Case {
        int pic_w, pic_h, outer_w, outer_h;
        bool hbar, vbar;
    } cases[] = {
        {392, 354, 400, 400, false, false}, // exactly the client area
        {600, 300, 400, 400, true, false},  // only wider
        {300, 600, 400, 400, false, true},  // only taller
        {390, 500, 400, 400, true, true},   // the vertical bar makes the width too small
        {2000, 2000, 400, 400, true, true}, // both
        {100, 100, 400, 400, false, false}, // fits again: both hide
    };
    // The cases run on the same window, so each starts with the bars that the one before left. The
    // last needs this: it starts with both bars shown and has to lose them.
    for (const Case& c : cases) {
        g_pic_w = c.pic_w;
        g_pic_h = c.pic_h;
        g_log.clear();
        MoveWindow(hwnd, 10, 10, c.outer_w, c.outer_h, TRUE);
        // One MoveWindow can bring several WM_SIZE messages here. Those in the middle may carry
        // sizes that no longer hold, so the last is the one compared with the client area at rest.
        auto last = taken(WM_SIZE).back();
        EXPECT_EQ(LOWORD(last.lp), client().right);
        EXPECT_EQ(HIWORD(last.lp), client().bottom);
        EXPECT_EQ(hl::scroll_bar(hwnd, SB_HORZ).visible, c.hbar) << c.pic_w << "x" << c.pic_h;
        EXPECT_EQ(hl::scroll_bar(hwnd, SB_VERT).visible, c.vbar) << c.pic_w << "x" << c.pic_h;
        EXPECT_EQ(hl::scroll_bar(hwnd, SB_HORZ).max, std::max(0, c.pic_w - client().right));
        EXPECT_EQ(hl::scroll_bar(hwnd, SB_VERT).max, std::max(0, c.pic_h - client().bottom));
    }
}

TEST_F(Layer, MinimisedSizeMessageThenRestore) {
    hl::minimize(hwnd);
    EXPECT_TRUE(IsIconic(hwnd));
    ASSERT_EQ(taken(WM_SIZE).size(), 1u);
    EXPECT_EQ(taken(WM_SIZE)[0].wp, SIZE_MINIMIZED);
    ValidateRect(hwnd, nullptr);
    hl::restore(hwnd);
    EXPECT_FALSE(IsIconic(hwnd));
    ASSERT_EQ(taken(WM_SIZE).size(), 2u);
    EXPECT_EQ(taken(WM_SIZE)[1].wp, SIZE_RESTORED);
    EXPECT_EQ(LOWORD(taken(WM_SIZE)[1].lp), client().right);
    // Read before any pump, while the area to repaint is still pending. The ValidateRect above
    // emptied it, so what is found here comes from the restore.
    EXPECT_EQ(hl::update_rect(hwnd).right, client().right); // all repainted
}

// ------------------------------------------------------------------ scroll bars
TEST_F(Layer, ScrollBarPartsSendTheirCodes) {
    MoveWindow(hwnd, 10, 10, 400, 300, TRUE);
    EXPECT_FALSE(hl::click_scroll_bar(hwnd, SB_HORZ, hl::ScrollPart::LineUp)); // hidden
    EXPECT_TRUE(taken(WM_HSCROLL).empty());
    SetScrollRange(hwnd, SB_HORZ, 0, 100, TRUE);
    SetScrollPos(hwnd, SB_HORZ, 50, TRUE);
    hl::ScrollBarState sb = hl::scroll_bar(hwnd, SB_HORZ);
    // The arrows and the thumb are taken as squares with the bar's thickness as their side, so one
    // number serves for all three lengths.
    int len = sb.rect.right - sb.rect.left, arrow = m.cyHScroll;
    // The thumb travels over what the arrows and the thumb itself leave free. With a bar 392 long
    // and arrows of 16, that is 344, and position 50 of 100 puts the thumb at 16 + 172 = 188. Page
    // up is then 16 to 187, the thumb 188 to 203 and page down 204 to 375.
    int thumb = arrow + (len - 2 * arrow - arrow) * 50 / 100;
    struct Case {
        int offset;
        hl::ScrollPart part;
        WPARAM code;
    } cases[] = {
        {0, hl::ScrollPart::LineUp, SB_LINEUP},
        {arrow - 1, hl::ScrollPart::LineUp, SB_LINEUP},
        {len - 1, hl::ScrollPart::LineDown, SB_LINEDOWN},
        {arrow, hl::ScrollPart::PageUp, SB_PAGEUP},
        {thumb - 1, hl::ScrollPart::PageUp, SB_PAGEUP},
        {thumb + arrow, hl::ScrollPart::PageDown, SB_PAGEDOWN},
        {len - arrow - 1, hl::ScrollPart::PageDown, SB_PAGEDOWN},
    };
    // The window does not answer the scroll messages by moving the thumb, so the position stays 50
    // and the offsets computed above hold for all the cases.
    for (const Case& c : cases) {
        g_log.clear();
        auto part = hl::click_scroll_bar_at(hwnd, SB_HORZ, c.offset);
        ASSERT_TRUE(part.has_value());
        EXPECT_EQ(*part, c.part) << c.offset;
        auto msgs = taken(WM_HSCROLL);
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].wp, c.code) << c.offset;
        EXPECT_EQ(msgs[1].wp, SB_ENDSCROLL);
    }
    // The thumb: tracking, then the position where it is dropped.
    g_log.clear();
    EXPECT_EQ(hl::click_scroll_bar_at(hwnd, SB_HORZ, thumb + 1), hl::ScrollPart::Thumb);
    // Cleared again so that whatever the click on the thumb sent is not counted with the drag.
    g_log.clear();
    hl::drag_thumb(hwnd, SB_HORZ, {60, 70, 150});
    auto msgs = taken(WM_HSCROLL);
    // Three tracking messages for 60, 70 and 150, then the drop at 150, then SB_ENDSCROLL. The 150
    // lies beyond the range of 100 and is passed on as it is, so limiting it is left to the
    // program.
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0].wp, SB_THUMBTRACK);
    // The thumb's position travels in the low word of lp and wp holds the bare code, which is the
    // layout of 16-bit Windows rather than that of Win32.
    EXPECT_EQ(LOWORD(msgs[1].lp), 70);
    EXPECT_EQ(msgs[3].wp, SB_THUMBPOSITION);
    EXPECT_EQ(LOWORD(msgs[3].lp), 150);
    EXPECT_EQ(msgs[4].wp, SB_ENDSCROLL);
    // The bar shows only what the program sets.
    EXPECT_EQ(hl::scroll_bar(hwnd, SB_HORZ).pos, 50);
    // SetScrollPos returns the position before the call, so 50 comes back even though 500 was
    // asked for.
    EXPECT_EQ(SetScrollPos(hwnd, SB_HORZ, 500, TRUE), 50);
    EXPECT_EQ(GetScrollPos(hwnd, SB_HORZ), 100); // kept in the range
    g_log.clear();
    hl::click_scroll_bar(hwnd, SB_VERT, hl::ScrollPart::LineDown); // hidden bar
    EXPECT_TRUE(taken(WM_VSCROLL).empty());
}

// ------------------------------------------------------------------ painting
class Painting : public Layer {
  protected:
    // Set in the constructor because GoogleTest runs SetUp after it, and SetUp reads menu_name
    // when it registers the class.
    Painting() { menu_name = nullptr; }
    // Fetches the client area anew at each call, so it sees what was drawn a moment before. Loops
    // over many pixels elsewhere take one Pixels and read from that.
    std::uint32_t px(int x, int y) { return hl::client_pixels(hwnd).at(x, y); }
    // Invalidating with erase returns the area outside the picture to the background, so nothing
    // of an earlier scroll offset is left there. UpdateWindow then paints at once, without the
    // message loop.
    void paint_now() {
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    }
};

TEST_F(Painting, DibShowsItsColourTableAtTheScrollOffset) {
    Dib dib(77, 23); // rows padded to 80 bytes
    g_dib = dib.header();
    g_bits = dib.bits();
    MoveWindow(hwnd, 10, 10, fit(70, 20).first, fit(70, 20).second, TRUE);
    // At 0, 0 the picture is larger than the client area. At 7, 3 it ends exactly at the edges,
    // since 77 - 7 = 70 and 23 - 3 = 20. At 76, 22 a single pixel is left in the top left corner
    // and the rest must be white.
    for (auto [xs, ys] : {std::pair{0, 0}, {7, 3}, {76, 22}}) {
        g_xs = xs;
        g_ys = ys;
        paint_now();
        hl::Pixels p = hl::client_pixels(hwnd);
        ASSERT_EQ(p.width, 70);
        ASSERT_EQ(p.height, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 70; ++x) {
                bool inside = x + xs < 77 && y + ys < 23;
                std::uint32_t want = inside ? Dib::rgb(Dib::idx(x + xs, y + ys)) : 0xFFFFFF;
                ASSERT_EQ(p.at(x, y), want) << x << "," << y << " at " << xs << "," << ys;
            }
    }
}

TEST_F(Painting, OnlyTheUpdateRegionIsConverted) {
    Dib dib(70, 40);
    MoveWindow(hwnd, 10, 10, fit(70, 40).first, fit(70, 40).second, TRUE);
    hl::pump(); // paints the background only
    ASSERT_EQ(px(20, 20), 0xFFFFFFu);
    g_dib = dib.header();
    g_bits = dib.bits();
    // Right and bottom are exclusive, so this asks for 10 x 4 pixels, columns 10 to 19 and rows 5
    // to 8.
    RECT r{10, 5, 20, 9};
    InvalidateRect(hwnd, &r, FALSE);
    hl::pump();
    // The first paint is the one of the background above, made while g_dib was still null. The
    // second is the one under test.
    ASSERT_EQ(g_paints.size(), 2u);
    EXPECT_EQ(g_paints[1].left, 10);
    EXPECT_EQ(g_paints[1].bottom, 9);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x) {
            bool in = x >= 10 && x < 20 && y >= 5 && y < 9;
            ASSERT_EQ(px(x, y), in ? Dib::rgb(Dib::idx(x, y)) : 0xFFFFFFu) << x << "," << y;
        }
}

TEST_F(Painting, SourceOffsetsBandsAndTopDownRows) {
    MoveWindow(hwnd, 10, 10, fit(70, 30).first, fit(70, 30).second, TRUE);
    hl::pump();
    HDC hdc = GetDC(hwnd);
    Dib dib(9, 6);
    // Source rectangle 4 x 3 whose bottom-left corner is column 2, row 1 from
    // the bottom: destination rows show picture rows 2..4 from the top.
    EXPECT_EQ(
        SetDIBitsToDevice(hdc, 5, 5, 4, 3, 2, 1, 0, 6, dib.bits(), dib.header(), DIB_RGB_COLORS),
        3);
    // Picture row 2 is the first one shown: of 6 rows, 1 is skipped at the bottom and 3 are taken,
    // which leaves 6 - 1 - 3 = 2 above them.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(5 + x, 5 + y), Dib::rgb(Dib::idx(2 + x, 2 + y)));
    EXPECT_EQ(px(4, 5), 0xFFFFFFu);
    EXPECT_EQ(px(9, 5), 0xFFFFFFu);
    // A band of scan lines 2..3 (from the bottom) only draws those rows.
    Dib band(9, 6);
    // The bits passed for a band begin at the band's own first scan line and not at the DIB's,
    // hence the step of two rows, 2 x 12 = 24 bytes.
    const std::uint8_t* rows = band.bits() + 2 * band.stride;
    SetDIBitsToDevice(hdc, 20, 0, 9, 6, 0, 0, 2, 2, rows, band.header(), DIB_RGB_COLORS);
    for (int y = 0; y < 6; ++y) {
        bool drawn = y == 2 || y == 3; // rows 3 and 2 from the bottom of 6
        EXPECT_EQ(px(20, y), drawn ? Dib::rgb(Dib::idx(0, y)) : 0xFFFFFFu) << y;
    }
    // A top-down DIB.
    Dib td(5, 4, true);
    SetDIBitsToDevice(hdc, 0, 20, 5, 4, 0, 0, 0, 4, td.bits(), td.header(), DIB_RGB_COLORS);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(px(3, 20 + y), Dib::rgb(Dib::idx(3, y)));
    // Wrong formats draw nothing.
    Dib bad(5, 4);
    // The header is changed in place after the block was built, so the pixels and the colour table
    // are as good as before and the bit depth alone must cause the refusal.
    reinterpret_cast<BITMAPINFOHEADER*>(bad.block.data())->biBitCount = 24;
    EXPECT_EQ(
        SetDIBitsToDevice(hdc, 30, 20, 5, 4, 0, 0, 0, 4, bad.bits(), bad.header(), DIB_RGB_COLORS),
        0);
    EXPECT_EQ(px(30, 20), 0xFFFFFFu);
    ReleaseDC(hwnd, hdc);
}

TEST_F(Painting, ScrollWindowMovesPixelsAndAsksForTheStrip) {
    Dib dib(100, 80);
    g_dib = dib.header();
    g_bits = dib.bits();
    MoveWindow(hwnd, 10, 10, fit(60, 50).first, fit(60, 50).second, TRUE);
    // The client area must be fully painted and nothing left to update before the first scroll;
    // otherwise update_rect would cover more than the uncovered strip.
    paint_now();
    struct Case {
        int dx, dy;
        RECT strip;
    } cases[] = {
        {-3, 0, {57, 0, 60, 50}}, // picture moves left: the right strip is new
        {2, 0, {0, 0, 2, 50}},
        {0, -4, {0, 46, 60, 50}},
        {0, 1, {0, 0, 60, 1}},
    };
    // The scroll offset builds up from case to case: g_xs goes to 3 and then 1, g_ys to 4 and then
    // 3. The 60 x 50 client area stays inside the 100 x 80 picture throughout, so no background is
    // expected.
    for (const Case& c : cases) {
        hl::Pixels before = hl::client_pixels(hwnd);
        ScrollWindow(hwnd, c.dx, c.dy, nullptr, nullptr);
        RECT u = hl::update_rect(hwnd);
        EXPECT_EQ(u.left, c.strip.left);
        EXPECT_EQ(u.top, c.strip.top);
        EXPECT_EQ(u.right, c.strip.right);
        EXPECT_EQ(u.bottom, c.strip.bottom);
        hl::Pixels after = hl::client_pixels(hwnd);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) {
                // The pixel now at x came from x - dx. With dx = -3, column 0 came from column 3,
                // and columns 57 to 59 would come from 60 to 62, outside the client area, so they
                // are left to the repaint check.
                int sx = x - c.dx, sy = y - c.dy;
                if (sx < 0 || sx >= 60 || sy < 0 || sy >= 50) continue;
                ASSERT_EQ(after.at(x, y), before.at(sx, sy)) << x << "," << y;
            }
        // The strip is erased and painted by the next WM_PAINT.
        g_xs -= c.dx;
        g_ys -= c.dy;
        g_paints.clear();
        hl::pump();
        ASSERT_EQ(g_paints.size(), 1u);
        hl::Pixels done = hl::client_pixels(hwnd);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 60; ++x) {
                ASSERT_EQ(done.at(x, y), Dib::rgb(Dib::idx(x + g_xs, y + g_ys))) << x << "," << y;
            }
        }
    }
}

// ------------------------------------------------------------------ palettes
TEST_F(Painting, PalettesAreCountedAndRefusedWhileSelected) {
    // LOGPALETTE already contains one PALETTEENTRY, so three entries need room for two more.
    std::vector<std::uint8_t> mem(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 3;
    for (int i = 0; i < 3; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 2, 3, 0};
    HPALETTE pal = CreatePalette(lp);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(hl::palette_entries(pal).size(), 3u);
    EXPECT_EQ(hl::palette_entries(pal)[2].peRed, 2);
    HDC hdc = GetDC(hwnd);
    // The palette that a new device context starts with, which is why the first SelectPalette
    // returns it.
    auto stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    HPALETTE old = SelectPalette(hdc, pal, FALSE);
    EXPECT_EQ(old, stock);
    EXPECT_EQ(RealizePalette(hdc), 0u);
    EXPECT_FALSE(DeleteObject(pal)); // still selected
    // Selecting the old palette back in is what frees pal for deletion. The order matters: the
    // same DeleteObject was refused one step earlier.
    EXPECT_EQ(SelectPalette(hdc, old, FALSE), pal);
    EXPECT_TRUE(DeleteObject(pal));
    EXPECT_FALSE(DeleteObject(pal));  // twice
    // Deleting a stock object reports success but is not counted, so palettes_deleted stays at 1
    // below.
    EXPECT_TRUE(DeleteObject(stock)); // stock objects stay
    ReleaseDC(hwnd, hdc);
    hl::GdiCounts c = hl::gdi_counts();
    EXPECT_EQ(c.palettes_created, 1);
    EXPECT_EQ(c.palettes_deleted, 1);
    EXPECT_EQ(c.live_palettes(), 0);
    EXPECT_EQ(c.bad_deletes, 1);
    EXPECT_EQ(c.deletes_while_selected, 1);
    EXPECT_EQ(c.live_dcs, 0);
    // Tried after the counts were read, so it has no part in them.
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
}

// ------------------------------------------------------------------ menus
TEST_F(Layer, MenuFromTheResourceWithCheckMarksAndAccessKeys) {
    HMENU menu = GetMenu(hwnd);
    ASSERT_NE(menu, nullptr);
    auto state = hl::menu_state(hwnd);
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(state[0].text, "&File");
    ASSERT_EQ(state[0].items.size(), 4u);
    EXPECT_TRUE(state[0].items[2].separator);
    EXPECT_TRUE(state[1].items[1].checked);
    // CheckMenuItem returns the state before the call. 204 was checked by the resource; 201 was
    // not, so its first call gives MF_UNCHECKED and its second MF_CHECKED. An unknown id gives -1.
    EXPECT_EQ(CheckMenuItem(menu, 204, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 201, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 201, MF_BYCOMMAND | MF_CHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 999, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
    EXPECT_EQ(GetMenuState(menu, 204, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_TRUE(hl::menu_state(hwnd)[1].items[0].checked);

    // The first letter opens a popup and the second picks an item, in either case: "fx" finds
    // E&xit. The last three reach nothing, for want of such an item, for want of such a popup, and
    // because Locked is grayed.
    struct Case {
        const char* keys;
        UINT id; // 0: nothing
    } cases[] = {{"FO", 101}, {"fx", 103}, {"DA", 204}, {"FZ", 0}, {"Q", 0}, {"DL", 0}};
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(hl::menu_keys(hwnd, c.keys), c.id != 0) << c.keys;
        hl::pump();
        auto cmds = taken(WM_COMMAND);
        ASSERT_EQ(cmds.size(), c.id ? 1u : 0u) << c.keys;
        if (c.id) {
            EXPECT_EQ(cmds[0].wp, c.id);
        }
    }
    g_log.clear();
    // Of the three choices only this one may send a command. The others are grayed or unknown, so
    // a single WM_COMMAND is expected after the pump.
    EXPECT_TRUE(hl::choose_menu(hwnd, 102));
    EXPECT_FALSE(hl::choose_menu(hwnd, 205)); // grayed
    EXPECT_FALSE(hl::choose_menu(hwnd, 4242));
    hl::pump();
    ASSERT_EQ(taken(WM_COMMAND).size(), 1u);
    EXPECT_EQ(taken(WM_COMMAND)[0].wp, 102u);
}

// ------------------------------------------------------------------ cursors
TEST_F(Layer, CursorsFromResourcesAndTheSystem) {
    HCURSOR hand = LoadCursor(inst, "hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(LoadCursor(inst, "Hand"), hand);
    EXPECT_EQ(LoadCursor(inst, "nothing"), nullptr);
    EXPECT_EQ(LoadIcon(inst, "snapshot"), nullptr);
    EXPECT_NE(LoadIcon(inst, "prog"), nullptr);
    hl::mouse_into_client(hwnd);
    EXPECT_EQ(hl::current_cursor(), hand);
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    EXPECT_TRUE(hl::is_system_cursor(wait, IDC_WAIT));
    // SetCursor returns the cursor it replaces, so these two calls check each other. They leave
    // the history ending in wait, hand, and the entry before the last is then the wait cursor.
    EXPECT_EQ(SetCursor(wait), hand);
    EXPECT_EQ(SetCursor(hand), wait);
    auto hist = hl::cursor_history();
    ASSERT_GE(hist.size(), 3u);
    EXPECT_EQ(hist[hist.size() - 2], wait);
}

// ------------------------------------------------------------------ modal boxes
TEST_F(Layer, MessageBoxesAreRecordedAndAnswered) {
    EXPECT_EQ(MessageBox(hwnd, "Can't open x...\n", "Prog", MB_OK), IDOK);
    // The answer is for the next box. The first box had no script, and MB_OK was answered with
    // IDOK.
    hl::script_message_box_answer(IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "Sure?", "Q", MB_OKCANCEL), IDCANCEL);
    const auto& boxes = hl::message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, hwnd);
    EXPECT_EQ(boxes[0].text, "Can't open x...\n");
    EXPECT_EQ(boxes[0].caption, "Prog");
    EXPECT_EQ(boxes[1].type, MB_OKCANCEL);
}

// Not reset by SetUp, so the dialog test clears it before the runs whose messages it looks at.
std::vector<Msg> g_dlg_log;
// The result is ten times the button's id, so a return of 10 or 20 shows that DialogBox passes on
// what EndDialog was given and not the id itself. Other buttons are left unhandled and the box
// stays open.
BOOL about_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    g_dlg_log.push_back({msg, wp, lp});
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
        EndDialog(dlg, static_cast<int>(wp) * 10);
        return TRUE;
    }
    return FALSE;
}
// Answers WM_INITDIALOG and nothing else, so no button can close the box and the window layer has
// to end it.
BOOL stubborn_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

TEST_F(Layer, DialogBoxesFromTemplates) {
    DLGPROC proc = MakeProcInstance(about_proc, inst);
    g_dlg_log.clear();
    HWND seen = nullptr;
    // The script runs while DialogBox is still waiting, after WM_INITDIALOG was handled. Capturing
    // locals by reference works because DialogBox does not return before the script has run.
    hl::script_dialog([&](HWND dlg) {
        seen = dlg;
        EXPECT_FALSE(g_dlg_log.empty());
        EXPECT_EQ(g_dlg_log[0].msg, WM_INITDIALOG);
        hl::press_button(dlg, IDOK);
    });
    EXPECT_EQ(DialogBox(inst, "About", hwnd, proc), IDOK * 10);
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
    const hl::DialogRecord& d = hl::dialogs().at(0);
    EXPECT_EQ(d.name, "About");
    EXPECT_EQ(d.owner, hwnd);
    // Dialog units: x in quarters of the font's width (8), y in eighths of its
    // height (16); the position is taken from the owner's client area.
    RECT cr = hl::client_rect(hwnd), wr = hl::window_rect(hwnd);
    // 27 units across are 27 x 8 / 4 = 54 pixels, and 20 units down are 20 x 16 / 8 = 40. Both
    // axes come out at two pixels a unit with this font.
    EXPECT_EQ(d.rect.left, wr.left + cr.left + 27 * 2);
    EXPECT_EQ(d.rect.top, wr.top + cr.top + 20 * 2);
    ASSERT_EQ(d.controls.size(), 3u);
    EXPECT_EQ(d.controls[1].text, "Program   version 1.0");
    EXPECT_EQ(d.controls[2].kind, "button");
    // Controls are placed relative to the dialog, so the owner's position does not enter: the
    // button stands at 114, 120 and is 64 x 28.
    RECT ok = d.controls[2].rect;
    EXPECT_EQ(ok.left, 57 * 2);
    EXPECT_EQ(ok.top, 60 * 2);
    EXPECT_EQ(ok.right - ok.left, 32 * 2);
    EXPECT_EQ(ok.bottom - ok.top, 14 * 2);

    // No script: the default button, else Cancel, else the dialog is ended.
    hl::script_dialog(nullptr);
    EXPECT_EQ(DialogBox(inst, "About", hwnd, proc), IDCANCEL * 10);
    g_dlg_log.clear();
    EXPECT_EQ(DialogBox(inst, "Ask", hwnd, proc), -1);
    ASSERT_GE(g_dlg_log.size(), 2u);
    EXPECT_EQ(g_dlg_log[1].msg, WM_COMMAND);
    EXPECT_EQ(g_dlg_log[1].wp, 7u);
    // Even Cancel is ignored here, so the last resort is reached and the result is -1, the same
    // value as for a template that does not exist below.
    EXPECT_EQ(DialogBox(inst, "About", hwnd, stubborn_proc), -1);
    EXPECT_EQ(DialogBox(inst, "Nowhere", hwnd, proc), -1);
    hl::script_dialog([](HWND dlg) { hl::press_key_escape(dlg); });
    EXPECT_EQ(DialogBox(inst, "About", hwnd, proc), IDCANCEL * 10);
}

TEST_F(Layer, OpenFileDialogScriptedAnswers) {
    char file[80] = "old.jpg";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    // The filter is a list of pairs, each string ended by a zero byte and the list by an empty
    // string. The literal writes one zero at its end and the compiler adds the second.
    ofn.lpstrFilter = "JPEG Files (*.jpg)\0*.jpg\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    hl::script_open_file("/pics/Cat.JPG");
    hl::script_open_file(std::nullopt);
    // This path has 1 + 100 + 4 = 105 characters and cannot fit the 80 bytes of file. The three
    // answers are used up in the order they are given.
    hl::script_open_file("/" + std::string(100, 'x') + ".jpg");
    ASSERT_TRUE(GetOpenFileName(&ofn));
    EXPECT_STREQ(file, "/pics/Cat.JPG");
    // Offsets count from the start of the path: in /pics/Cat.JPG the C is character 6 and the J,
    // just after the dot, is character 10.
    EXPECT_EQ(ofn.nFileOffset, 6);
    EXPECT_EQ(ofn.nFileExtension, 10);
    std::strcpy(file, "");
    EXPECT_FALSE(GetOpenFileName(&ofn)); // cancelled
    // Cancelling and failing both return FALSE; the extended error tells them apart, 0 for a
    // cancelled dialog.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(GetOpenFileName(&ofn)); // does not fit the buffer
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_STREQ(file, "");
    EXPECT_FALSE(GetOpenFileName(&ofn)); // nothing scripted: cancelled
    const auto& recs = hl::open_file_dialogs();
    // All four calls are recorded, those that failed or had no script included.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].initialName, "old.jpg");
    EXPECT_EQ(recs[1].initialName, "");
    ASSERT_EQ(recs[0].filters.size(), 1u);
    EXPECT_EQ(recs[0].filters[0].first, "JPEG Files (*.jpg)");
    EXPECT_EQ(recs[0].filters[0].second, "*.jpg");
    EXPECT_EQ(recs[0].filterIndex, 1u);
    EXPECT_EQ(recs[0].maxFile, 80u);
    EXPECT_FALSE(recs[0].directory.empty());
    EXPECT_EQ(recs[0].result, TRUE);
    EXPECT_EQ(recs[2].result, FALSE);

    // A list is split at semicolons, case is ignored and the whole name must match, so
    // photo.jpg.png fails against *.jpg. The pattern *.* also takes a name without a dot.
    struct Case {
        const char* patterns;
        const char* name;
        bool match;
    } cases[] = {{"*.jpg", "a.jpg", true},         {"*.jpg", "A.JPG", true},
                 {"*.jpg", "b.JpG", true},         {"*.jpg", "c.jpeg", false},
                 {"*.jpg", "jpg", false},          {"*.jpg;*.jpeg", "c.JPEG", true},
                 {"*.*", "README", true},          {"a?c.txt", "ABC.TXT", true},
                 {"*.jpg", "photo.jpg.png", false}};
    for (const Case& c : cases)
        EXPECT_EQ(hl::pattern_matches(c.patterns, c.name), c.match) << c.patterns << " " << c.name;
}

// ------------------------------------------------------------------ keyboard
TEST_F(Layer, ScrollKeysSendTheirCodesToTheShownBars) {
    SetScrollRange(hwnd, SB_VERT, 0, 50, FALSE);
    SetScrollRange(hwnd, SB_HORZ, 0, 50, FALSE);
    // Ctrl turns a key from the vertical bar to the horizontal one; the code itself is the same,
    // so Ctrl+Home is SB_TOP on WM_HSCROLL.
    struct Case {
        WPARAM vk;
        bool ctrl;
        UINT msg;
        WPARAM code;
    } cases[] = {
        {VK_HOME, false, WM_VSCROLL, SB_TOP},     {VK_END, false, WM_VSCROLL, SB_BOTTOM},
        {VK_HOME, true, WM_HSCROLL, SB_TOP},      {VK_END, true, WM_HSCROLL, SB_BOTTOM},
        {VK_PRIOR, false, WM_VSCROLL, SB_PAGEUP}, {VK_NEXT, true, WM_HSCROLL, SB_PAGEDOWN},
        {VK_UP, false, WM_VSCROLL, SB_LINEUP},    {VK_RIGHT, true, WM_HSCROLL, SB_LINEDOWN},
    };
    for (const Case& c : cases) {
        g_log.clear();
        hl::press_key(hwnd, c.vk, c.ctrl);
        hl::pump();
        std::vector<Msg> got = taken(c.msg);
        ASSERT_EQ(got.size(), 2u) << c.vk << " " << c.ctrl;
        EXPECT_EQ(got[0].wp, c.code) << c.vk << " " << c.ctrl;
        EXPECT_EQ(got[1].wp, SB_ENDSCROLL);
        EXPECT_EQ(taken(c.msg == WM_VSCROLL ? WM_HSCROLL : WM_VSCROLL).size(), 0u);
    }
    // A hidden bar gets nothing.
    SetScrollRange(hwnd, SB_VERT, 0, 0, FALSE);
    g_log.clear();
    hl::press_key(hwnd, VK_END);
    hl::pump();
    EXPECT_TRUE(taken(WM_VSCROLL).empty());
}

TEST_F(Layer, F10AndAltAloneEnterTheMenuBar) {
    struct Case {
        WPARAM vk;
        bool alt;
        bool alone;
        int entries;
    } cases[] = {
        {VK_F10, false, false, 1}, {0, false, true, 1},      {'F', true, false, 0},
        {VK_F4, false, false, 0},  {VK_F10, true, false, 1},
    };
    // The counter runs on through the test, so each case is measured as the difference from the
    // count before it.
    int before = hl::menu_bar_entries();
    for (const Case& c : cases) {
        if (c.alone)
            hl::press_alt_alone(hwnd);
        else
            hl::press_key(hwnd, c.vk, false, c.alt);
        hl::pump();
        EXPECT_EQ(hl::menu_bar_entries() - before, c.entries) << c.vk;
        before = hl::menu_bar_entries();
        EXPECT_TRUE(IsWindow(hwnd));
    }
    // The keys with Alt come as WM_SYSKEYDOWN, with the Alt bit.
    g_log.clear();
    hl::press_key(hwnd, 'F', false, true);
    hl::pump();
    std::vector<Msg> sys = taken(WM_SYSKEYDOWN);
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_NE(sys[0].lp & KF_ALTDOWN_BIT, 0);
}

// ------------------------------------------------------------------ minimum size
TEST_F(Layer, MinimumTrackingSizeAndTheWrappedMenuBar) {
    const int cx_min = GetSystemMetrics(SM_CXMIN), cy_min = GetSystemMetrics(SM_CYMIN);
    const std::vector<std::vector<std::string>> one_line{{"&File", "&Display"}};
    EXPECT_EQ(hl::menu_bar_lines(hwnd), one_line);
    // Any size asked for smaller is held; at SM_CXMIN this menu bar takes two
    // lines, which the window's height makes room for and the client loses.
    const std::vector<std::vector<std::string>> two_lines{{"&File"}, {"&Display"}};
    // The program's way and the user's way to the minimum must agree. The second round starts from
    // a window already at the minimum and checks that it stays there.
    for (int way = 0; way < 2; ++way) {
        if (way == 0)
            MoveWindow(hwnd, 10, 10, 1, 1, TRUE);
        else
            hl::user_resize(hwnd, 0, 0);
        RECT r;
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.right - r.left, cx_min);
        EXPECT_EQ(hl::menu_bar_lines(hwnd), two_lines);
        // The height taken by frame, caption and a menu bar of two lines. If it exceeds SM_CYMIN
        // the window grows to it and the client height is 0; otherwise the client gets the
        // difference.
        const int least = 2 * m.cyFrame + m.cyCaption + 2 * m.cyMenu;
        EXPECT_EQ(r.bottom - r.top, std::max(cy_min, least));
        EXPECT_EQ(client().bottom, r.bottom - r.top - least);
    }
    // Wide enough again: one line, and the client has the height back.
    MoveWindow(hwnd, 10, 10, 320, 240, TRUE);
    EXPECT_EQ(hl::menu_bar_lines(hwnd), one_line);
    EXPECT_EQ(client().bottom, 240 - 2 * m.cyFrame - m.cyCaption - m.cyMenu);
}

// ------------------------------------------------------------------ folders
TEST_F(Layer, OpenFileDialogLeavesTheChosenFilesFolderCurrent) {
    // The dialog changes the current folder of the whole process, so the starting one is kept here
    // and restored at the end for the tests that follow.
    char start[4096];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    char tmpl[] = "/tmp/winplat-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    char file[4096] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    char cwd[4096];
    // The order is needed: with OFN_NOCHANGEDIR first, the folder is still the starting one and
    // can be compared with start. The second round then moves to the new folder, where the checks
    // below go on.
    for (DWORD flags : {OFN_NOCHANGEDIR, DWORD{0}}) {
        ofn.Flags = flags;
        hl::script_open_file(folder + "/pic.jpg");
        ASSERT_TRUE(GetOpenFileName(&ofn));
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), flags ? std::string(start) : folder) << flags;
    }
    // The next dialog starts there, and a relative name is taken there.
    hl::script_open_file(std::nullopt);
    GetOpenFileName(&ofn);
    EXPECT_EQ(hl::open_file_dialogs().back().directory, folder);
    char full[4096];
    LPSTR part = nullptr;
    // The length leaves out the closing zero: the folder, a slash and the 7 characters of "a
    // b.jpg".
    EXPECT_EQ(GetFullPathName("a b.jpg", sizeof full, full, &part), folder.size() + 8);
    EXPECT_EQ(std::string(full), folder + "/a b.jpg");
    EXPECT_STREQ(part, "a b.jpg");
    EXPECT_EQ(GetFullPathName("/x/y.jpg", sizeof full, full, &part), 8u);
    EXPECT_STREQ(part, "y.jpg");
    // The path has 8 characters and needs 9 bytes with its zero, so a buffer of 8 is one short. On
    // success the result is the length without the zero, on failure the size with it.
    EXPECT_EQ(GetFullPathName("/x/y.jpg", 8, full, &part), 9u); // too small: the size needed
    // The process leaves the folder before removing it. pic.jpg was a scripted name and no such
    // file was made, so the folder is empty and rmdir can remove it.
    ASSERT_TRUE(SetCurrentDirectory(start));
    rmdir(folder.c_str());
}

// ------------------------------------------------------------------ the message loop
TEST_F(Layer, CloseCommandsEndInDestroyAndQuit) {
    for (int way = 0; way < 3; ++way) {
        // Closing destroys the window, so each way of closing needs a new one, with an empty log
        // for the counts below.
        SetUp();
        if (way == 0)
            SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (way == 1)
            hl::close_button(hwnd); // posted, as the window manager's button
        else
            hl::press_key(hwnd, VK_F4, false, true); // Alt+F4: SC_CLOSE
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0))
            DispatchMessage(&msg);
        // GetMessage returns 0 for WM_QUIT but still fills msg, so the message that ended the loop
        // can be examined here.
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 7u);
        EXPECT_FALSE(IsWindow(hwnd));
        ASSERT_EQ(taken(WM_DESTROY).size(), 1u);
        EXPECT_EQ(taken(WM_CLOSE).size(), 1u);
        // Tells a real quit from a loop that ended because the headless backend had nothing more
        // to deliver, which is how the next test ends.
        EXPECT_FALSE(hl::idle_exhausted());
    }
}

TEST_F(Layer, GetMessageOrderAndScriptedActions) {
    InvalidateRect(hwnd, nullptr, FALSE);
    PostMessage(hwnd, WM_USER, 1, 0);
    hl::queue_action([&] { PostMessage(hwnd, WM_USER, 2, 0); });
    MSG msg;
    std::vector<UINT> got;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        // The wParam is added to WM_USER so that the two posted messages show up as different
        // numbers and their order can be compared.
        got.push_back(msg.message == WM_USER ? WM_USER + static_cast<UINT>(msg.wParam)
                                             : msg.message);
        // Dispatching is part of the test: handling WM_PAINT empties the update region, and
        // without that the paint would be offered again.
        DispatchMessage(&msg);
    }
    // Posted first, then the paint, then what the user does next.
    std::vector<UINT> want{WM_USER + 1, WM_PAINT, WM_USER + 2};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(hl::idle_exhausted());
}

} // namespace

TEST(Drop, UriListsGiveTheLocalPaths) {
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///home/a/x.jpg\r\n", {"/home/a/x.jpg"}},
        {"file://host/tmp/a%20b.JPG\r\nfile:///c%C3%A9.jpg\r\n",
         {"/tmp/a b.JPG", "/c\xC3\xA9.jpg"}},
        {"# a comment\r\nhttp://example.org/x.jpg\r\nfile:/y.jpg", {"/y.jpg"}},
        {"/plain/path.jpg\n", {"/plain/path.jpg"}},
        {"file:///bad%zz%4", {"/bad%zz%4"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::detail::paths_of_uri_list(c.list), c.paths) << c.list;
}

// The viewer's window procedure and commands, driven through the headless
// backend of the window layer as a user would drive the real window: menu
// choices, File Open answers, scroll bar clicks, resizes; checked by what the
// user sees (title, window size, scroll bars, check marks, message boxes,
// painted pixels) and by what is left allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "decoder/jpg.h"
#include "platform/headless/headless.h"
#include "platform/kernel.h"
#include "platform/windows.h"
#include "shell/browse.h"
#include "shell/wkrv.h"
#include "tests/support/decoder.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace hl = win::headless;
using krvtest::Image;

namespace {

// ---- test pictures: drawn here, encoded with cjpeg

std::string temp_dir() {
    return krvtest::temp_folder();
}

// A picture with detail everywhere (so that a shift by one pixel shows) and
// colour; grey files are made from it with cjpeg -grayscale.
void write_ppm(const std::string& path, int w, int h) {
    // Header and pixels go to the same stream, opened as binary because the P6 form stores raw
    // bytes after the third header line.
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    // One row is built and written at a time, three bytes to a pixel with no padding between rows.
    std::vector<char> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Worked example: pixel (9, 0) gets red 9 * 7 = 63, green (9 ^ 0) * 5 = 45 and blue 0
            // + 40 * 1 = 40. One step right changes red by 7 and one step down by 3, modulo 256,
            // so a picture painted one pixel off does not match.
            row[x * 3 + 0] = static_cast<char>((x * 7 + y * 3) & 0xFF);
            row[x * 3 + 1] = static_cast<char>(((x ^ y) * 5) & 0xFF);
            // A slow gradient plus a chequerboard of 9 x 7 cells. The uneven cell size gives a
            // different pattern along the two axes, so swapped x and y show up as well.
            row[x * 3 + 2] = static_cast<char>((x * y / 3 + 40 * ((x / 9 + y / 7) & 1)) & 0xFF);
        }
        f.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

// Makes NAME in the test folder: a w x h JPEG written by cjpeg with options.
std::string make_jpeg(const std::string& name, int w, int h, const std::string& options) {
    // The source picture has one fixed name and is overwritten by the next call, which is harmless
    // because cjpeg has finished before this function returns.
    const std::string ppm = temp_dir() + "/src.ppm";
    const std::string out = temp_dir() + "/" + name;
    // NAME may contain a subfolder, as in "browse/a.jpeg", but that folder has to exist already;
    // nothing here creates it.
    write_ppm(ppm, w, h);
    // Both paths are quoted for the shell, so names with spaces such as "my pic.jpg" arrive as one
    // argument. A name holding a single quote would end the quoting early.
    const std::string cmd = "cjpeg " + options + " -outfile '" + out + "' '" + ppm + "'";
    // A failed cjpeg is recorded without stopping, since an ASSERT cannot return from a function
    // that yields a value. The path is returned regardless, and the test goes on to further
    // failures.
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return out;
}

std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string path = temp_dir() + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the caller gets the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads raw bytes up to the end, zeros included. The empty braces make the end-of-stream
    // iterator; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The decoder's picture for a file, mapped through its colour table.
Image reference(const std::string& path, std::int8_t grey = 0, std::int8_t half = -1) {
    // Callers pass half as 0 to compare with a picture shown at full size and 1 for a halved one.
    // The default of -1 is used with pictures small enough to be shown at full size. A grey of 1
    // gives what Gray only shows.
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), grey, half);
    EXPECT_NE(h, 0) << krvtest::last().screwy_msg;
    Image im = krvtest::dib_rgb(h);
    // The colours have been copied into the Image by now. Leaving the block allocated would upset
    // the counts of live global blocks that TearDown and several tests check.
    win::GlobalFree(h);
    return im;
}

// ---- the window under test

class Shell : public ::testing::Test {
  protected:
    // Tests that loop over cases call this again to begin from a fresh program: init clears the
    // recorded dialogs, message boxes and GDI counts and sets the screen size. hwnd and m then
    // belong to the new run, and values kept from the previous one no longer apply.
    void start(int screenW = 1024, int screenH = 768) {
        hl::init(screenW, screenH);
        hwnd = wkrv::InitInstance(hl::program_instance(), nullptr, win::SW_SHOWNORMAL);
        ASSERT_NE(hwnd, nullptr);
        // Handles the messages that creating the window left behind, so a test starts with a
        // window that has been shown and painted.
        hl::pump();
        // Taken after init, because outer_w and outer_h add these frame, caption and bar sizes to
        // a client size.
        m = hl::metrics();
    }
    void SetUp() override { start(); }
    void TearDown() override {
        // A test that chose Exit has no main window any more, and hwnd is then stale. Only a
        // window that is still there is closed, and the counts below are read after its cleanup
        // has run.
        if (hl::main_window() != nullptr) {
            hl::close_button(hwnd);
            hl::pump();
        }
        // Whatever the test did, the program leaves nothing behind.
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
        // A palette deleted twice, or while still selected into a device context, counts here even
        // if the number of live palettes ends up right.
        const hl::GdiCounts c = hl::gdi_counts();
        EXPECT_EQ(c.live_palettes(), 0);
        EXPECT_EQ(c.bad_deletes, 0);
        EXPECT_EQ(c.deletes_while_selected, 0);
        EXPECT_EQ(c.live_dcs, 0);
    }

    // The pump lets the repaint caused by the command finish, so the caller can look at pixels and
    // title at once. A failed ASSERT leaves just this helper; the test itself carries on.
    void command(win::UINT id) {
        ASSERT_TRUE(hl::choose_menu(hwnd, id)) << id;
        hl::pump();
    }
    // File, Open... answered with path (or cancelled).
    void open(std::optional<std::string> path) {
        // The answer must be queued before the command is chosen, because the dialog runs and ends
        // within command().
        hl::script_open_file(std::move(path));
        command(IDM_OPEN);
    }
    std::string title() const { return hl::window_text(hwnd); }
    int width(const win::RECT& r) const { return r.right - r.left; }
    int height(const win::RECT& r) const { return r.bottom - r.top; }
    // Returned as a set so that a test can compare it with the expected ids whatever their order
    // in the menus. An unexpected extra check mark fails the comparison just as a missing one
    // does.
    std::set<win::UINT> checked() const {
        std::set<win::UINT> ids;
        for (const hl::PopupState& p : hl::menu_state(hwnd))
            for (const hl::MenuItemState& i : p.items)
                if (i.checked) ids.insert(i.id);
        return ids;
    }
    // Does the client area show the picture from (x0, y0) on, over the part
    // that the picture covers?
    ::testing::AssertionResult shows(const Image& pic, int x0, int y0) const {
        // The compared area is the overlap of client area and remaining picture. With a client 300
        // wide, a picture 640 wide and x0 = 340, that is min(300, 300) = 300 columns, the whole
        // width.
        const hl::Pixels px = hl::client_pixels(hwnd);
        const int w = std::min(px.width, pic.w - x0);
        const int h = std::min(px.height, pic.h - y0);
        // With an empty overlap the loops below would run zero times and report success without
        // having looked at a pixel.
        if (w <= 0 || h <= 0) return ::testing::AssertionFailure() << "nothing to compare";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = pic.at(x + x0, y + y0);
                // Packs the three bytes as 0xRRGGBB, the form the headless pixels have: {1, 2, 3}
                // becomes 0x010203.
                const std::uint32_t want = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
                if (px.at(x, y) != want)
                    return ::testing::AssertionFailure()
                           << "client (" << x << "," << y << ") is " << std::hex << px.at(x, y)
                           << ", picture (" << std::dec << x + x0 << "," << y + y0 << ") is "
                           << std::hex << want;
            }
        return ::testing::AssertionSuccess();
    }
    // Is the whole client area one colour?
    bool blank() const {
        // Compares with the top left pixel and does not say which colour it is. A picture from
        // write_ppm cannot pass for blank, as its neighbouring pixels differ.
        const hl::Pixels px = hl::client_pixels(hwnd);
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x)
                if (px.at(x, y) != px.at(0, 0)) return false;
        return true;
    }
    // Outer size that gives the client area cw x ch while the bars named show.
    int outer_w(int cw, bool vbar) const { return cw + 2 * m.cxFrame + (vbar ? m.cxVScroll : 0); }
    // The horizontal bar costs height and the vertical one width, hence the different flags in the
    // two helpers. One line of menu is counted, so the result is too small for a window so narrow
    // that its menu bar wraps.
    int outer_h(int ch, bool hbar) const {
        return ch + m.cyCaption + m.cyMenu + 2 * m.cyFrame + (hbar ? m.cyHScroll : 0);
    }

    // Set by start() and not cleared when the window is destroyed, so after Exit it must not be
    // used until the next start().
    win::HWND hwnd = nullptr;
    hl::Metrics m{};
};

} // namespace

// ---- start, menu, About box

TEST_F(Shell, StartsEmptyWithItsMenuAndNoScrollBars) {
    EXPECT_EQ(title(), "WinKRV");
    // The outer rectangle, frame and caption included; the client area is smaller than 320 x 240.
    const win::RECT r = hl::window_rect(hwnd);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(width(r), 320);
    EXPECT_EQ(height(r), 240);
    EXPECT_FALSE(hl::scroll_bar(hwnd, win::SB_HORZ).visible);
    EXPECT_FALSE(hl::scroll_bar(hwnd, win::SB_VERT).visible);
    EXPECT_TRUE(blank());

    const std::vector<hl::PopupState> menu = hl::menu_state(hwnd);
    ASSERT_EQ(menu.size(), 3u);
    // A null text stands for a separator, whose id is not checked.
    struct Want {
        const char* text;
        win::UINT id;
    };
    const std::vector<std::vector<Want>> items = {
        {{"&Open...", 101}, {"&Redraw", 102}, {nullptr, 0}, {"E&xit", 103}},
        {{"&Gray only", 201},
         {nullptr, 0},
         {"&Half size", 202},
         {"&Full size", 203},
         {"&Auto", 204}},
        {{"&About WinKRV...", 301}},
    };
    const char* popups[] = {"&File", "&Display", "&Help"};
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(menu[p].text, popups[p]);
        // Has to stop the test on a mismatch, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(menu[p].items.size(), items[p].size()) << popups[p];
        for (std::size_t i = 0; i < items[p].size(); ++i) {
            const hl::MenuItemState& got = menu[p].items[i];
            if (items[p][i].text == nullptr) {
                EXPECT_TRUE(got.separator) << popups[p] << " item " << i;
            } else {
                EXPECT_EQ(got.text, items[p][i].text);
                EXPECT_EQ(got.id, items[p][i].id);
            }
        }
    }
    // Auto is the size option in force before the user has chosen one, and Gray only starts
    // switched off.
    EXPECT_EQ(checked(), std::set<win::UINT>{IDM_AUTO});

    // The class cursor is the program's hand.
    hl::mouse_into_client(hwnd);
    EXPECT_EQ(hl::current_cursor(), win::LoadCursor(hl::program_instance(), "hand"));
    // Needed beside the comparison above: if the cursor failed to load, both sides there would be
    // null and still compare equal.
    EXPECT_NE(hl::current_cursor(), nullptr);
}

TEST_F(Shell, AboutBoxShowsItsControlsAndClosesWithOkOrEscape) {
    // Two rounds in the same program run, first OK and then Escape; both must end the dialog with
    // the same result, 0.
    for (const bool escape : {false, true}) {
        // The answer is scripted first because the box is modal: command() does not come back
        // until something has closed it.
        hl::script_dialog([escape](win::HWND dlg) {
            if (escape)
                hl::press_key_escape(dlg);
            else
                hl::press_button(dlg, win::IDOK);
        });
        command(IDM_ABOUT);
        ASSERT_FALSE(hl::dialogs().empty());
        const hl::DialogRecord& d = hl::dialogs().back();
        EXPECT_EQ(d.name, "AboutKRV");
        EXPECT_EQ(d.owner, hwnd);
        EXPECT_EQ(d.result, 0);
        // Dialog units: a quarter of the font's average width, an eighth of its height.
        const win::RECT ok = d.controls.back().rect;
        // With a base unit of 8 x 16 pixels, for example, the button starts at 57 * 8 / 4 = 114
        // and 60 * 16 / 8 = 120. One pixel is allowed for rounding.
        EXPECT_NEAR(ok.left, 57 * m.dlgBaseX / 4, 1);
        EXPECT_NEAR(ok.top, 60 * m.dlgBaseY / 8, 1);
        EXPECT_NEAR(width(ok), 32 * m.dlgBaseX / 4, 1);
        EXPECT_NEAR(height(ok), 14 * m.dlgBaseY / 8, 1);
        // These are lower bounds because the template's size describes the client area, while the
        // recorded rectangle also has frame and caption.
        EXPECT_GE(width(d.rect), 146 * m.dlgBaseX / 4);
        EXPECT_GE(height(d.rect), 80 * m.dlgBaseY / 8);
        std::vector<std::string> texts;
        for (const hl::DialogControlState& c : d.controls)
            texts.push_back(c.kind + ":" + c.text);
        // Comparing the complete list checks the order of the controls too, and confirms that the
        // button measured above through back() really is the OK button.
        EXPECT_EQ(texts, (std::vector<std::string>{"icon:WKRV", "text:WinKRV   version 1.0",
                                                   "text:Copyright (c) 2026 the WinKRV developers",
                                                   "text:2026", "button:OK"}));
        EXPECT_EQ(d.controls.back().id, win::IDOK);
    }
    // The record grows by one for a dialog run, so two rounds leave exactly two: neither key press
    // reopened the box.
    EXPECT_EQ(hl::dialogs().size(), 2u);
    EXPECT_EQ(title(), "WinKRV"); // nothing else happened
}

TEST(AboutDlgProc, AnswersInitDialogAndTheTwoButtonsOnly) {
    // A null window is enough for these messages. Ids 1 and 2 are OK and Cancel, so 3 is the first
    // command that belongs to neither button and must be reported as not handled.
    EXPECT_NE(ABOUTDLGPROC(nullptr, win::WM_INITDIALOG, 0, 0), 0);
    EXPECT_EQ(ABOUTDLGPROC(nullptr, win::WM_COMMAND, 3, 0), 0);
    EXPECT_EQ(ABOUTDLGPROC(nullptr, win::WM_PAINT, 0, 0), 0);
}

TEST_F(Shell, MenuKeysReachTheirCommands) {
    // The access letters of the menu; the commands that change a check mark show it.
    struct Case {
        // The first letter opens a popup and the second picks an item in it: "DH" is Display, then
        // Half size.
        const char* keys;
        std::set<win::UINT> checks;
    };
    // The rows run on one window, so their order matters. "DG" comes after "DA" and switches grey
    // on while Auto keeps its mark, which is why two ids are expected there.
    const Case cases[] = {
        {"DH", {IDM_HALF}},
        {"DF", {IDM_FULL}},
        {"DA", {IDM_AUTO}},
        {"DG", {IDM_GRAY, IDM_AUTO}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(hl::menu_keys(hwnd, c.keys)) << c.keys;
        hl::pump();
        EXPECT_EQ(checked(), c.checks) << c.keys;
    }
    // File Open needs an answer ready before its keys are pressed; a cancelled dialog is enough to
    // prove that the command was reached.
    hl::script_open_file(std::nullopt);
    ASSERT_TRUE(hl::menu_keys(hwnd, "FO"));
    hl::pump();
    EXPECT_EQ(hl::open_file_dialogs().size(), 1u);
    // Exit comes last because it ends the program that the earlier keys need.
    ASSERT_TRUE(hl::menu_keys(hwnd, "FX"));
    hl::pump();
    EXPECT_TRUE(hl::quit_posted());
}

// ---- the display options

TEST_F(Shell, SizeOptionsKeepOneCheckMarkAndTakeEffectAtTheNextRedraw) {
    // 1280 x 960: Auto halves it (wider than 1100).
    const std::string file = make_jpeg("big.jpg", 1280, 960, "-sample 2x2,1x1,1x1");
    struct Case {
        std::vector<win::UINT> commands;
        std::set<win::UINT> checks;
        bool halved;
    };
    // Size commands replace one another, so the last one decides: Half, Auto, Full leaves Full
    // alone. Repeating a size command changes nothing, whereas Gray only is a toggle, and choosing
    // it twice takes the mark away again.
    const Case cases[] = {
        {{}, {IDM_AUTO}, true},
        {{IDM_FULL}, {IDM_FULL}, false},
        {{IDM_HALF}, {IDM_HALF}, true},
        {{IDM_HALF, IDM_AUTO}, {IDM_AUTO}, true},
        {{IDM_HALF, IDM_AUTO, IDM_FULL}, {IDM_FULL}, false},
        {{IDM_FULL, IDM_HALF}, {IDM_HALF}, true},
        {{IDM_HALF, IDM_FULL}, {IDM_FULL}, false},
        {{IDM_AUTO, IDM_AUTO}, {IDM_AUTO}, true},
        {{IDM_FULL, IDM_AUTO, IDM_AUTO}, {IDM_AUTO}, true},
        {{IDM_HALF, IDM_HALF}, {IDM_HALF}, true},
        {{IDM_GRAY}, {IDM_GRAY, IDM_AUTO}, true},
        {{IDM_GRAY, IDM_GRAY}, {IDM_AUTO}, true},
    };
    for (const Case& c : cases) {
        std::string name;
        for (win::UINT id : c.commands)
            name += std::to_string(id) + " ";
        SCOPED_TRACE("commands: " + name);
        // The options last as long as the program runs, so each row needs a new start or it would
        // inherit the marks of the row before.
        start();
        // No file is open yet. The commands set options and marks, and the picture opened
        // afterwards is the first to be decoded with them.
        for (win::UINT id : c.commands)
            command(id);
        EXPECT_EQ(checked(), c.checks);
        open(file);
        // The title gives the size as shown, 1280 / 2 = 640 by 960 / 2 = 480, together with the
        // reduction.
        EXPECT_EQ(title(), c.halved ? "WinKRV <big.jpg 640x480 411> shrinked 2x"
                                    : "WinKRV <big.jpg 1280x960 411>");
        command(IDM_EXIT);
    }
}

// Gray only is an option for the next decoding, so the test compares the same file decoded both
// ways before and after Redraw.
TEST_F(Shell, GrayOnlyChangesThePictureAtRedrawOnly) {
    const std::string file = make_jpeg("colour.jpg", 160, 120, "-sample 2x2,1x1,1x1");
    const Image colour = reference(file);
    const Image grey = reference(file, 1);
    open(file);
    EXPECT_TRUE(shows(colour, 0, 0));
    command(IDM_GRAY);
    // Forces a complete repaint. The colours must survive it, because painting uses the picture
    // already in memory and decodes nothing.
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    hl::pump();
    EXPECT_TRUE(shows(colour, 0, 0));
    command(IDM_REDRAW);
    EXPECT_TRUE(shows(grey, 0, 0));
    // The layout in the title still reads 411 for the grey picture: it describes the sampling
    // stored in the file, not the way it is shown.
    EXPECT_EQ(title(), "WinKRV <colour.jpg 160x120 411>");
}

// ---- Redraw: title and fit

TEST_F(Shell, TitleNamesTheFileSizeAndLayout) {
    struct Case {
        const char* name;
        int w, h;
        const char* options;
        win::UINT size_command;
        const char* title;
    };
    // The layout follows the cjpeg sampling options: 2x2 gives 411, 2x1 gives 422, 1x1 gives 444,
    // and a file with one component gives Y. The first two rows are the same picture, so only the
    // size command can account for their different titles.
    const Case cases[] = {
        {"CAT.JPG", 640, 480, "-sample 2x2,1x1,1x1", IDM_FULL, "WinKRV <CAT.JPG 640x480 411>"},
        {"CAT.JPG", 640, 480, "-sample 2x2,1x1,1x1", IDM_HALF,
         "WinKRV <CAT.JPG 320x240 411> shrinked 2x"},
        {"grey.jpg", 640, 480, "-grayscale", IDM_AUTO, "WinKRV <grey.jpg 640x480  Y >"},
        {"Wide.Jpg", 300, 200, "-sample 2x1,1x1,1x1", IDM_AUTO, "WinKRV <Wide.Jpg 300x200 422>"},
        {"a much longer name.with.dots.jpg", 90, 70, "-sample 1x1,1x1,1x1", IDM_AUTO,
         "WinKRV <a much longer name.with.dots.jpg 90x70 444>"},
        // Auto keeps 1100 x 900 at full size.
        {"edge.jpg", 1100, 900, "-grayscale", IDM_AUTO, "WinKRV <edge.jpg 1100x900  Y >"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string file = make_jpeg(c.name, c.w, c.h, c.options);
        // All rows share one window, so each sets its size option itself before opening the file;
        // otherwise the choice of the previous row would still hold.
        command(c.size_command);
        open(file);
        EXPECT_EQ(title(), c.title);
    }
}

// Four pictures cover the four combinations of bars. A side that is too long for the window gets a
// bar along it and the limit as its window size; a side that fits gets exactly the picture's size.
TEST_F(Shell, FitsTheWindowToThePictureWithinTheScreen) {
    // Screen 800 x 600: windows up to 725 x 525.
    struct Case {
        int w, h;
        bool hbar, vbar;
    };
    const Case cases[] = {
        {200, 100, false, false},
        {200, 1000, false, true},
        {1000, 100, true, false},
        {1000, 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Replaces the 1024 x 768 program that SetUp started with one on the smaller screen.
        start(800, 600);
        command(IDM_FULL);
        const std::string file = make_jpeg("fit.jpg", c.w, c.h, "-grayscale");
        open(file);
        const win::RECT r = hl::window_rect(hwnd);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 10);
        // The 200 x 1000 picture has just the vertical bar: its width is 200 plus frame plus that
        // bar, its height the limit of 525. At 1000 x 1000 both limits apply and each grows by the
        // other side's bar, to 725 + cxVScroll by 525 + cyHScroll.
        const int wantW = c.hbar ? 725 + (c.vbar ? m.cxVScroll : 0) : outer_w(c.w, c.vbar);
        const int wantH = c.vbar ? 525 + (c.hbar ? m.cyHScroll : 0) : outer_h(c.h, c.hbar);
        EXPECT_EQ(width(r), wantW);
        EXPECT_EQ(height(r), wantH);
        const win::RECT cr = hl::client_rect(hwnd);
        const hl::ScrollBarState hs = hl::scroll_bar(hwnd, win::SB_HORZ);
        const hl::ScrollBarState vs = hl::scroll_bar(hwnd, win::SB_VERT);
        EXPECT_EQ(hs.visible, c.hbar);
        EXPECT_EQ(vs.visible, c.vbar);
        // Along a bar the maximum is what the client area cannot show; without
        // one the client area is the picture's size.
        EXPECT_EQ(c.hbar ? hs.max : width(cr), c.hbar ? c.w - width(cr) : c.w);
        EXPECT_EQ(c.vbar ? vs.max : height(cr), c.vbar ? c.h - height(cr) : c.h);
        EXPECT_EQ(hs.pos, 0);
        EXPECT_EQ(vs.pos, 0);
        // The reference is decoded at full size to agree with the Full size command above.
        EXPECT_TRUE(shows(reference(file, 0, 0), 0, 0));
        command(IDM_EXIT);
    }
}

TEST_F(Shell, RedrawResetsTheScrollPositionsAndKeepsTheCorner) {
    command(IDM_FULL);
    // Larger than the 1024 x 768 screen in both directions, so that both bars exist and can be
    // moved.
    const std::string file = make_jpeg("big.jpg", 1200, 900, "-sample 2x2,1x1,1x1");
    open(file);
    hl::click_scroll_bar(hwnd, win::SB_HORZ, hl::ScrollPart::PageDown);
    hl::click_scroll_bar(hwnd, win::SB_VERT, hl::ScrollPart::PageDown);
    hl::pump();
    // Without a position above 0 to begin with, the checks for 0 after Redraw would prove nothing.
    ASSERT_GT(hl::scroll_bar(hwnd, win::SB_HORZ).pos, 0);
    const win::RECT before = hl::window_rect(hwnd);
    // Redraw decodes the file again and fits the window anew, which may change its size but must
    // leave its top left corner alone.
    command(IDM_REDRAW);
    EXPECT_EQ(hl::scroll_bar(hwnd, win::SB_HORZ).pos, 0);
    EXPECT_EQ(hl::scroll_bar(hwnd, win::SB_VERT).pos, 0);
    EXPECT_EQ(hl::window_rect(hwnd).left, before.left);
    EXPECT_EQ(hl::window_rect(hwnd).top, before.top);
    EXPECT_TRUE(shows(reference(file, 0, 0), 0, 0));
}

TEST_F(Shell, RedrawShowsTheBusyCursorWhileDecodingAndRestoresTheCursor) {
    const std::string file = make_jpeg("small.jpg", 64, 48, "-grayscale");
    hl::mouse_into_client(hwnd);
    const win::HCURSOR before = hl::current_cursor();
    // The length of the history so far is also the index of the first cursor set by the open()
    // that follows.
    const std::size_t seen = hl::cursor_history().size();
    open(file);
    const std::vector<win::HCURSOR> h = hl::cursor_history();
    // At least two changes are needed, one to the busy cursor and one back. The check also keeps
    // h[seen] inside the vector.
    ASSERT_GE(h.size(), seen + 2);
    EXPECT_TRUE(hl::is_system_cursor(h[seen], win::IDC_WAIT));
    EXPECT_EQ(hl::current_cursor(), before);
}

// ---- failures and the File Open dialog

TEST_F(Shell, FailedRedrawShowsTheMessageAndLeavesNoPicture) {
    const std::string good = make_jpeg("good.jpg", 320, 200, "-sample 2x2,1x1,1x1");
    const std::string jpeg = read_file(good);
    struct Case {
        std::string path, message;
    };
    // Half of the bytes leave a file that starts as a proper JPEG and breaks off in the middle, so
    // the failure comes during decoding and not at the first look at the file.
    const std::string cut = write_file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    const std::string text = write_file("text.jpg", "not a picture\n");
    const Case cases[] = {
        {cut, "Unexpected EOF " + cut + "...\n"},
        {text, text + " doesn't look like a JPEG...\n"},
        {temp_dir() + "/missing.jpg", "Can't open " + temp_dir() + "/missing.jpg...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case opens the good picture first, so that there is a picture, a title and a window
        // size for the failure to act on.
        open(good);
        const std::string goodTitle = title();
        const win::RECT goodRect = hl::window_rect(hwnd);
        // Counted after the good file has been opened. The message boxes of earlier cases stay in
        // the record, so a difference is checked and not a total.
        const std::size_t boxes = hl::message_boxes().size();

        open(c.path);
        ASSERT_EQ(hl::message_boxes().size(), boxes + 1);
        const hl::MessageBoxRecord& box = hl::message_boxes().back();
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.caption, "WinKRV");
        EXPECT_EQ(box.type, win::MB_OK);
        EXPECT_EQ(box.owner, hwnd);
        // Not refitted nor retitled; the old picture is gone.
        EXPECT_EQ(title(), goodTitle);
        const win::RECT r = hl::window_rect(hwnd);
        EXPECT_EQ(width(r), width(goodRect));
        EXPECT_EQ(height(r), height(goodRect));
        // The old picture's block has to be freed even though no new picture takes its place.
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
        // A failed Redraw does not invalidate the window, so the old pixels could still be on
        // screen. An erasing repaint shows whether there is still a picture to draw.
        win::InvalidateRect(hwnd, nullptr, win::TRUE);
        hl::pump();
        EXPECT_TRUE(blank());
    }
}

// Past the decoder's memory limit (WKRV_MAX_MEMORY, in MiB) a picture fails
// as one without memory: its message box and no picture; the viewer goes on,
// and shows what fits.
TEST_F(Shell, MemoryLimitGivesItsMessageAndTheViewerGoesOn) {
    // At full size its DIB takes 1.2 MB, at half size 0.3 MB.
    const std::string file = make_jpeg("large.jpg", 1280, 960, "-sample 2x2,1x1,1x1");
    struct Limit {
        // At one byte a pixel, 1280 x 960 makes 1,228,800 bytes, more than the 1,048,576 of one
        // MiB. The half size needs 640 x 480 = 307,200 and fits.
        Limit() { setenv("WKRV_MAX_MEMORY", "1", 1); }
        // Done in a destructor so that the variable also goes when an ASSERT leaves the test
        // early; it would otherwise limit the tests that run later in this process.
        ~Limit() { unsetenv("WKRV_MAX_MEMORY"); }
    };
    // A picture that fits is shown first, giving the failure below a title to preserve and a block
    // to release.
    command(IDM_HALF);
    open(file);
    const std::string halfTitle = title();
    ASSERT_EQ(halfTitle, "WinKRV <large.jpg 640x480 411> shrinked 2x");
    {
        const Limit limit;
        // Choosing the option decodes nothing; it is the Redraw after it that runs into the limit.
        command(IDM_FULL);
        command(IDM_REDRAW);
        ASSERT_EQ(hl::message_boxes().size(), 1u);
        EXPECT_EQ(hl::message_boxes()[0].text, "out of memory...\n");
        EXPECT_EQ(hl::message_boxes()[0].caption, "WinKRV");
        EXPECT_EQ(title(), halfTitle);
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
        win::InvalidateRect(hwnd, nullptr, win::TRUE);
        hl::pump();
        EXPECT_TRUE(blank());
        command(IDM_HALF);
        command(IDM_REDRAW);
        EXPECT_EQ(title(), halfTitle);
        // This reference is decoded while the limit still holds, which works because it is the
        // half size one. The full size reference has to wait until the enclosing block has ended.
        EXPECT_TRUE(shows(reference(file, 0, 1), 0, 0));
    }
    command(IDM_FULL);
    command(IDM_REDRAW);
    // Still the one box from the failed attempt, so neither the half size Redraw nor this one
    // complained.
    EXPECT_EQ(hl::message_boxes().size(), 1u);
    EXPECT_EQ(title(), "WinKRV <large.jpg 1280x960 411>");
    EXPECT_TRUE(shows(reference(file, 0, 0), 0, 0));
}

TEST_F(Shell, RedrawBeforeAnyFileCannotOpenTheEmptyName) {
    command(IDM_REDRAW);
    ASSERT_EQ(hl::message_boxes().size(), 1u);
    // The name is empty until a file has been chosen, which leaves just the blank between "open"
    // and the dots.
    EXPECT_EQ(hl::message_boxes()[0].text, "Can't open ...\n");
    EXPECT_EQ(title(), "WinKRV");
}

TEST_F(Shell, OpenDialogStartsEmptyInTheLastFilesFolderAndCancelKeepsTheFile) {
    char cwd[4096];
    // Noted before the first dialog runs, since choosing a file moves the starting folder away
    // from it.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string file = make_jpeg("kept.jpg", 120, 90, "-sample 2x2,1x1,1x1");
    open(file);
    const std::string shown = title();
    // Cancelling must not clear the stored name, which the Redraw at the end of this test depends
    // on.
    open(std::nullopt);
    EXPECT_EQ(title(), shown);
    EXPECT_TRUE(shows(reference(file), 0, 0)); // the picture stays

    // The first dialog starts in the current folder, the next in the folder
    // of the file chosen, as without OFN_NOCHANGEDIR.
    const auto& runs = hl::open_file_dialogs();
    // The cancelled dialog is recorded like the accepted one. Two entries must exist before they
    // are indexed.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].directory, cwd);
    EXPECT_EQ(runs[1].directory, file.substr(0, file.rfind('/')));
    for (const hl::OpenFileRecord& r : runs) {
        EXPECT_EQ(r.owner, hwnd);
        EXPECT_EQ(r.filters, (std::vector<std::pair<std::string, std::string>>{
                                 {"JPEG Files (*.jpg)", "*.jpg;*.jpeg;*.jpe;*.jfif"}}));
        EXPECT_EQ(r.filterIndex, 1u);
        EXPECT_EQ(r.initialName, "");
        EXPECT_EQ(r.maxFile, 4096u);
    }
    // The list takes every ending of JPEG files, in any letter case.
    const std::string patterns = runs[0].filters[0].second;
    for (const char* name : {"PHOTO.JPG", "a.jpeg", "b.JPE", "c.Jfif", "d.jpg"})
        EXPECT_TRUE(hl::pattern_matches(patterns, name)) << name;
    // These miss by a character or so: "f.jpgx" has one too many, "g.jp" one too few, and "jpg"
    // lacks the dot.
    for (const char* name : {"e.png", "f.jpgx", "jpg", "g.jp"})
        EXPECT_FALSE(hl::pattern_matches(patterns, name)) << name;

    // Redraw decodes the file chosen before the cancelled dialog.
    const std::size_t boxes = hl::message_boxes().size();
    command(IDM_REDRAW);
    EXPECT_EQ(hl::message_boxes().size(), boxes);
    EXPECT_EQ(title(), shown);
}

TEST_F(Shell, PathsLongerThanTheOldLimitWork) {
    std::string dir = temp_dir();
    // Each round adds 35 characters, slash included, so six add 210 and pass the 200 checked below
    // whatever the length of the temporary folder's own path.
    for (int i = 0; i < 6; ++i) {
        dir += "/a-folder-with-a-rather-long-name-" + std::to_string(i);
        // The result is not checked, as the folder may be left from an earlier run. If it is
        // really missing, the rename below fails and stops the test.
        mkdir(dir.c_str(), 0700);
    }
    const std::string file = make_jpeg("x.jpg", 40, 30, "-grayscale");
    const std::string deep = dir + "/Deep Name.jpg";
    ASSERT_EQ(std::rename(file.c_str(), deep.c_str()), 0);
    ASSERT_GT(deep.size(), 200u);
    open(deep);
    EXPECT_EQ(title(), "WinKRV <Deep Name.jpg 40x30  Y >");
    EXPECT_TRUE(hl::message_boxes().empty());
}

// ---- scrolling

// One bar at a time: the picture is 640 pixels long along it and the client
// area 300, so the maximum is 340 and the page 60.
class Scrolling : public Shell, public ::testing::WithParamInterface<int> {
  protected:
    // Replaces Shell's SetUp and calls start() itself, because the default screen height of 768 is
    // too tight for the vertical case.
    void SetUp() override {
        start(1024, 1000); // room for 640 pixels and the window's frame
        bar = GetParam();
        horz = bar == win::SB_HORZ;
        // The long side lies along the bar under test, so the two parameter values exercise the
        // same numbers on different axes.
        file = make_jpeg("long.jpg", horz ? 640 : 200, horz ? 200 : 640, "-sample 2x2,1x1,1x1");
        pic = reference(file);
        open(file);
        // Client 300 along the bar; across it exactly the picture with its bar.
        if (horz)
            hl::user_resize(hwnd, outer_w(300, false), outer_h(200, true));
        else
            hl::user_resize(hwnd, outer_w(200, true), outer_h(300, false));
        hl::pump();
        const win::RECT cr = hl::client_rect(hwnd);
        // The figures in the tests rest on this: a client of 300 gives a maximum of 640 - 300 =
        // 340.
        ASSERT_EQ(horz ? width(cr) : height(cr), 300);
        // If the other bar showed, it would take space from the client area and shift the numbers
        // above.
        ASSERT_FALSE(hl::scroll_bar(hwnd, horz ? win::SB_VERT : win::SB_HORZ).visible);
    }
    hl::ScrollBarState state() const { return hl::scroll_bar(hwnd, bar); }
    // The scroll position is the first picture column or row visible in the client area; the other
    // axis stays at 0.
    bool shows_at(int pos) const { return horz ? shows(pic, pos, 0) : shows(pic, 0, pos); }
    // Sends a scroll message directly, with the code in wParam and the thumb position in lParam,
    // for codes that no click on a bar part produces.
    void send(win::WPARAM code, int thumb = 0) {
        win::SendMessage(hwnd, horz ? win::WM_HSCROLL : win::WM_VSCROLL, code, thumb);
        hl::pump();
    }
    void click(hl::ScrollPart part) {
        ASSERT_TRUE(hl::click_scroll_bar(hwnd, bar, part));
        hl::pump();
    }

    // The scroll bar under test, taken from the test parameter; horz is derived from it in SetUp
    // and the two must agree.
    int bar = 0;
    bool horz = true;
    std::string file;
    Image pic;
};

// One program run walks the whole range: both ends, single steps, pages and the clamping at either
// end. Positions carry over from step to step, so inserting a click changes the numbers after it.
TEST_P(Scrolling, RangesPagesAndArrows) {
    EXPECT_TRUE(state().visible);
    EXPECT_EQ(state().min, 0);
    EXPECT_EQ(state().max, 340);
    EXPECT_EQ(state().pos, 0);
    EXPECT_TRUE(shows_at(0));

    // At 0 the up/left arrow changes nothing and scrolls nothing.
    click(hl::ScrollPart::LineUp);
    EXPECT_EQ(state().pos, 0);
    EXPECT_TRUE(shows_at(0));

    click(hl::ScrollPart::LineDown);
    EXPECT_EQ(state().pos, 1);
    EXPECT_TRUE(shows_at(1)); // moved by one pixel

    click(hl::ScrollPart::PageDown);
    // One line and one page: 1 + 60 = 61. The two pages back then go to 1 and, since 1 - 60 is
    // below the range, to 0.
    EXPECT_EQ(state().pos, 61);
    click(hl::ScrollPart::PageUp);
    click(hl::ScrollPart::PageUp);
    EXPECT_EQ(state().pos, 0); // clamped at 0
    // Five pages reach 300, and the sixth would reach 360, beyond the maximum of 340.
    for (int i = 0; i < 6; ++i)
        click(hl::ScrollPart::PageDown);
    EXPECT_EQ(state().pos, 340); // clamped at the maximum
    EXPECT_TRUE(shows_at(340));
    click(hl::ScrollPart::LineDown);
    EXPECT_EQ(state().pos, 340);
}

TEST_P(Scrolling, ThumbScrollsWhenDroppedAndOtherCodesDoNothing) {
    // Dragging shows nothing until the thumb is dropped.
    send(win::SB_THUMBTRACK, 200);
    EXPECT_EQ(state().pos, 0);
    EXPECT_TRUE(shows_at(0));

    // The thumb passes 50 and 120 and is let go at 150; the last value is the one that counts.
    ASSERT_TRUE(hl::drag_thumb(hwnd, bar, {50, 120, 150}));
    hl::pump();
    EXPECT_EQ(state().pos, 150);
    EXPECT_TRUE(shows_at(150));

    // Starting from 150, a jump to either end could not go unnoticed.
    for (win::WPARAM code : {win::SB_TOP, win::SB_BOTTOM, win::SB_ENDSCROLL}) {
        send(code);
        EXPECT_EQ(state().pos, 150) << code;
    }
    EXPECT_TRUE(shows_at(150));

    // Dropped beyond the end: the maximum.
    ASSERT_TRUE(hl::drag_thumb(hwnd, bar, {500}));
    hl::pump();
    EXPECT_EQ(state().pos, 340);
    EXPECT_TRUE(shows_at(340));
}

// The position must remain within 0 and picture minus client through every change of size, and a
// minimised window's size must not be taken for a real one.
TEST_P(Scrolling, ResizingKeepsThePositionInRangeAndMinimisingChangesNothing) {
    click(hl::ScrollPart::PageDown);
    click(hl::ScrollPart::PageDown);
    ASSERT_EQ(state().pos, 120);

    // If the size of the minimised window went into the calculation, the range would be worked out
    // for a client area that shows nothing, and the position kept for the restored window could
    // change.
    hl::minimize(hwnd);
    hl::pump();
    EXPECT_TRUE(win::IsIconic(hwnd));
    EXPECT_EQ(state().max, 340);
    EXPECT_EQ(state().pos, 120);
    hl::restore(hwnd);
    hl::pump();
    EXPECT_EQ(state().max, 340);
    EXPECT_EQ(state().pos, 120);

    // 600 along the bar: the maximum shrinks to 40 and takes the position along.
    if (horz)
        hl::user_resize(hwnd, outer_w(600, false), outer_h(200, true));
    else
        hl::user_resize(hwnd, outer_w(200, true), outer_h(600, false));
    hl::pump();
    EXPECT_EQ(state().max, 40);
    EXPECT_EQ(state().pos, 40);
    EXPECT_TRUE(shows_at(40));

    // Grown to hold the picture: position 0, bar hidden.
    if (horz)
        hl::user_resize(hwnd, outer_w(700, false), outer_h(200, false));
    else
        hl::user_resize(hwnd, outer_w(200, false), outer_h(700, false));
    hl::pump();
    EXPECT_FALSE(state().visible);
    EXPECT_EQ(state().pos, 0);
    EXPECT_TRUE(shows_at(0));
}

INSTANTIATE_TEST_SUITE_P(Bars, Scrolling, ::testing::Values(win::SB_HORZ, win::SB_VERT),
                         [](const auto& test) {
                             // gtest builds the test names from this, and they must be distinct
                             // and free of punctuation.
                             return std::string(test.param == win::SB_HORZ ? "Horizontal"
                                                                           : "Vertical");
                         });

// ---- painting and palettes

TEST_F(Shell, EveryPaintRebuildsThePaletteFromThePicture) {
    const std::string file = make_jpeg("pal.jpg", 100, 80, "-sample 2x2,1x1,1x1");
    open(file);
    // The baseline is read after the first paint, so the difference further down covers just what
    // this test does later.
    const hl::GdiCounts first = hl::gdi_counts();
    // The palette of the latest paint stays alive until the next paint or the end of the window.
    EXPECT_EQ(first.live_palettes(), 1);

    // The palette holds the picture's colour table, entry by entry.
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), file.c_str(), 0, -1);
    // A second decoding of the same file gives the test its own copy of the colour table,
    // independent of the block the window holds.
    ASSERT_NE(h, 0);
    const auto* bi = static_cast<const win::BITMAPINFOHEADER*>(win::GlobalLock(h));
    win::HPALETTE pal = MAKEDIBPALETTE(bi);
    const std::vector<win::PALETTEENTRY> e = hl::palette_entries(pal);
    ASSERT_EQ(e.size(), 256u);
    // The colour table follows the header directly. Its entries store blue first and palette
    // entries red first, so they are compared by field and not as raw memory.
    const auto* q = reinterpret_cast<const win::RGBQUAD*>(bi + 1);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(e[i].peRed, q[i].rgbRed) << i;
        EXPECT_EQ(e[i].peGreen, q[i].rgbGreen) << i;
        EXPECT_EQ(e[i].peBlue, q[i].rgbBlue) << i;
        EXPECT_EQ(e[i].peFlags, 0) << i;
    }
    // This palette and block belong to the test. The palette goes first, the lock is then released
    // before the block is freed, and leaving either would break the counts below and in TearDown.
    win::DeleteObject(pal);
    win::GlobalUnlock(h);
    win::GlobalFree(h);

    // Pumping inside the loop matters: three invalidations in a row without it would merge into a
    // single paint.
    for (int i = 0; i < 3; ++i) {
        win::InvalidateRect(hwnd, nullptr, win::FALSE);
        hl::pump();
    }
    const hl::GdiCounts later = hl::gdi_counts();
    // The difference is three paints plus the palette made by hand above. That just one is alive
    // shows that a paint removes its predecessor's palette.
    EXPECT_EQ(later.palettes_created - first.palettes_created, 3 + 1); // the one made above
    EXPECT_EQ(later.live_palettes(), 1);
}

TEST_F(Shell, PaintWithoutMemoryForThePaletteStillDrawsThePicture) {
    const std::string file = make_jpeg("nomem.jpg", 100, 80, "-sample 2x2,1x1,1x1");
    // Decoded before the failure is armed, because decoding allocates and would use it up.
    const Image pic = reference(file);
    open(file);
    win::memtest::fail_at(1); // the next allocation: the palette description
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    hl::pump();
    // Switched off again before pixels are compared, so that no later allocation is affected. The
    // paint must already have run, which the pump above sees to.
    win::memtest::fail_at(0);
    EXPECT_TRUE(shows(pic, 0, 0));
    // The old palette was dropped although no new one could be made, so the picture was drawn
    // without one.
    EXPECT_EQ(hl::gdi_counts().live_palettes(), 0);
}

TEST(MakeDibPalette, NoColourTableGivesTheStockPalette) {
    hl::init();
    win::BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    // Zero colours used means there is nothing to build from. The stock object is returned, which
    // the caller does not have to release.
    bi.biClrUsed = 0;
    EXPECT_EQ(MAKEDIBPALETTE(&bi), win::GetStockObject(win::DEFAULT_PALETTE));
}

TEST_F(Shell, FocusAndPaletteChangesRepaintUnlessCausedByThisWindow) {
    const std::string file = make_jpeg("focus.jpg", 100, 80, "-grayscale");
    open(file);
    // Nothing may be waiting to be painted at this point, or the next checks could not tell who
    // asked for a repaint.
    ASSERT_EQ(width(hl::update_rect(hwnd)), 0);

    // wParam names the window that caused the change. Painting here sets the window's own palette,
    // so reacting to its own message could keep it repainting without end.
    win::SendMessage(hwnd, win::WM_PALETTECHANGED, reinterpret_cast<win::WPARAM>(hwnd), 0);
    EXPECT_EQ(width(hl::update_rect(hwnd)), 0);

    // Another window of the program's own making.
    win::WNDCLASS wc{};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.hInstance = hl::program_instance();
    wc.lpszClassName = "other";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    win::HWND other = win::CreateWindowEx(0, "other", "other", win::WS_POPUP, 0, 0, 10, 10, nullptr,
                                          nullptr, hl::program_instance(), nullptr);
    ASSERT_NE(other, nullptr);
    // SendMessage returns before any painting, so the update rectangle can be read. It must cover
    // the whole client area, since a changed system palette concerns all pixels.
    win::SendMessage(hwnd, win::WM_PALETTECHANGED, reinterpret_cast<win::WPARAM>(other), 0);
    const win::RECT all = hl::client_rect(hwnd);
    EXPECT_EQ(width(hl::update_rect(hwnd)), width(all));
    EXPECT_EQ(height(hl::update_rect(hwnd)), height(all));
    hl::pump();
    EXPECT_TRUE(shows(reference(file), 0, 0));

    // Gaining the focus asks for a full repaint as well, again visible in the update rectangle
    // until the pump.
    hl::focus(hwnd);
    EXPECT_EQ(width(hl::update_rect(hwnd)), width(all));
    hl::pump();
    EXPECT_TRUE(shows(reference(file), 0, 0));

    // Neither repaint erases: with the picture gone (a failed Redraw, which
    // invalidates nothing), what is on screen stays until an erasing paint.
    open(temp_dir() + "/gone.jpg");
    ASSERT_EQ(hl::message_boxes().size(), 1u);
    win::SendMessage(hwnd, win::WM_PALETTECHANGED, reinterpret_cast<win::WPARAM>(other), 0);
    hl::focus(hwnd);
    hl::pump();
    EXPECT_TRUE(shows(reference(file), 0, 0));
    // The counterpart to the two repaints above: this one erases, and only now do the old pixels
    // disappear.
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    hl::pump();
    EXPECT_TRUE(blank());
    win::DestroyWindow(other);
}

// ---- the end: every picture and palette released once (checked in TearDown)

TEST_F(Shell, ExitAndCloseReleaseEverythingOnce) {
    const std::string file = make_jpeg("end.jpg", 100, 80, "-sample 2x2,1x1,1x1");
    struct Case {
        bool picture;
        bool exit; // Exit command, or the window manager's close button
    };
    // The picture cases alternate with the empty ones, so a count that survived from one program
    // run would show up in the next.
    for (const Case c :
         {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.picture ? "picture, " : "no picture, ") +
                     (c.exit ? "Exit" : "close"));
        start();
        if (c.picture) {
            open(file);
            command(IDM_REDRAW); // the first picture goes, the second stays
            // One block after two decodings of the same file: the second replaced the first and
            // did not add to it.
            EXPECT_EQ(win::memtest::live_global_blocks(), 1u);
        }
        if (c.exit)
            command(IDM_EXIT);
        else {
            hl::close_button(hwnd);
            hl::pump();
        }
        EXPECT_TRUE(hl::quit_posted());
        EXPECT_EQ(hl::quit_code(), 0);
        EXPECT_EQ(hl::main_window(), nullptr);
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
        const hl::GdiCounts g = hl::gdi_counts();
        EXPECT_EQ(g.live_palettes(), 0);
        // With a picture, creations and deletions must balance. Without one, no palette may have
        // been created at all.
        EXPECT_EQ(g.palettes_created, c.picture ? g.palettes_deleted : 0);
        EXPECT_EQ(g.bad_deletes, 0);
        EXPECT_EQ(g.deletes_while_selected, 0);
    }
}

// After the failed open the picture is gone, while the palette of the last paint may still be
// held. Exit must release it once, even with no picture; TearDown also checks for a bad second
// delete.
TEST_F(Shell, FailedRedrawAfterAPictureStillReleasesThePaletteOnce) {
    const std::string file = make_jpeg("once.jpg", 100, 80, "-sample 2x2,1x1,1x1");
    open(file);
    command(IDM_REDRAW);
    open(temp_dir() + "/none.jpg");
    ASSERT_EQ(hl::message_boxes().size(), 1u);
    command(IDM_EXIT);
    EXPECT_EQ(hl::gdi_counts().live_palettes(), 0);
}

// ---- the whole program, from WINMAIN to its end

TEST(WinMain, RunsTheMessageLoopUntilExitAndReturnsZero) {
    const std::string file = make_jpeg("main.jpg", 64, 48, "-grayscale");
    hl::init();
    // Everything the user will do is queued before WINMAIN is called, because the call does not
    // return until the program has ended.
    hl::script_open_file(file);
    hl::queue_action([] { hl::choose_menu(hl::main_window(), IDM_OPEN); });
    // Filled in by the second action while the window exists; after Exit there is no title left to
    // read.
    std::string shown;
    hl::queue_action([&] {
        shown = hl::window_text(hl::main_window());
        hl::choose_menu(hl::main_window(), IDM_EXIT);
    });
    EXPECT_EQ(WINMAIN(hl::program_instance(), nullptr, "", win::SW_SHOWNORMAL), 0);
    EXPECT_EQ(shown, "WinKRV <main.jpg 64x48  Y >");
    EXPECT_FALSE(hl::idle_exhausted()); // it ended through WM_QUIT, not for want of input
    EXPECT_EQ(hl::main_window(), nullptr);
    EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
}

// Runs the program from the parent of the picture's folder, once with a name that exists and once
// with one that does not, and checks which full path the program made of it.
TEST(WinMain, OpensTheFileNamedOnTheCommandLine) {
    const std::string file = make_jpeg("my pic.jpg", 64, 48, "-grayscale");
    const std::string folder = file.substr(0, file.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    // The process-wide current folder is changed below, by the test and by the program, and is put
    // back at the end for the tests that follow.
    char start[4096];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    struct Case {
        // Null stands for the quoted name built in the loop, which depends on the temporary folder
        // and is not known as a constant.
        const char* line;
        std::string title, message;
    } cases[] = {
        // A quoted relative name: its full path is opened, its folder becomes
        // the one the Open dialog starts in.
        {nullptr, "WinKRV <my pic.jpg 64x48  Y >", ""},
        {"none.jpg", "WinKRV", "Can't open " + parent + "/none.jpg...\n"},
    };
    for (const Case& c : cases) {
        // Repeated for each row, since opening the first picture moves the program to that
        // picture's folder.
        ASSERT_EQ(chdir(parent.c_str()), 0);
        // For a picture at /a/b/my pic.jpg the parent is /a and the line is "b/my pic.jpg" in
        // quotes. Without the quotes, the space would split it into two names.
        const std::string line =
            c.line ? c.line : "\"" + folder.substr(folder.rfind('/') + 1) + "/my pic.jpg\"";
        hl::init();
        std::string shown;
        // The open dialog is brought up for its starting folder, which the checks after WINMAIN
        // read from the record.
        hl::queue_action([&] {
            shown = hl::window_text(hl::main_window());
            hl::choose_menu(hl::main_window(), IDM_OPEN);
        });
        hl::queue_action([] { hl::choose_menu(hl::main_window(), IDM_EXIT); });
        EXPECT_EQ(WINMAIN(hl::program_instance(), nullptr, line.c_str(), win::SW_SHOWNORMAL), 0);
        EXPECT_EQ(shown, c.title) << line;
        ASSERT_EQ(hl::open_file_dialogs().size(), 1u);
        if (c.message.empty()) {
            EXPECT_TRUE(hl::message_boxes().empty());
            EXPECT_EQ(hl::open_file_dialogs()[0].directory, folder);
        } else {
            ASSERT_EQ(hl::message_boxes().size(), 1u);
            EXPECT_EQ(hl::message_boxes()[0].text, c.message);
        }
    }
    ASSERT_EQ(chdir(start), 0);
}

TEST(WinMain, OptionsEndAtOnceWithTheirStatus) {
    struct Case {
        // "a.jpg b.jpg" has an unquoted space and so counts as two files, which is refused like an
        // unknown option. A lone "-" is refused as well.
        const char* line;
        int status;
    } cases[] = {{"--help", 0}, {"--version", 0}, {"--bogus", 2}, {"-", 2}, {"a.jpg b.jpg", 2}};
    for (const Case& c : cases) {
        hl::init();
        EXPECT_EQ(WINMAIN(hl::program_instance(), nullptr, c.line, win::SW_SHOWNORMAL), c.status)
            << c.line;
        EXPECT_EQ(hl::main_window(), nullptr) << c.line; // no window was made
    }
}

// ---- the keys beyond the menus: the folder's pictures, zoom

TEST(Browse, NaturalOrderIgnoresCaseAndTakesDigitRunsByValue) {
    // want is the sign expected for a against b. Some pairs appear in both directions to check
    // that swapping the names swaps the sign.
    struct Case {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"c9.jpg", "c10.jpg", -1},     {"C10.jpg", "c9.jpg", 1},
        {"a.jpg", "B.jpg", -1},        {"img007.jpg", "img7.jpg", -1},
        {"img7.jpg", "img007.jpg", 1}, {"x2y10", "x2y9", 1},
        {"abc", "abcd", -1},           {"A.jpg", "a.jpg", -1},
        {"same", "same", 0},           {"10", "9a", 1},
    };
    // "c9" precedes "c10" because 9 is less than 10 as a number. "img007" and "img7" have equal
    // values, and "A.jpg" and "a.jpg" differ in case alone, yet they do not compare as 0:
    // different names need a fixed order so that stepping through a folder passes each one.
    for (const Case& c : cases)
        EXPECT_EQ(wkrv::natural_compare(c.a, c.b), c.want) << c.a << " : " << c.b;
    for (const char* yes : {"a.jpg", "a.JPG", "a.jpeg", "a.JpE", "a.jfif", "x.y.jpg"})
        EXPECT_TRUE(wkrv::is_jpeg_name(yes)) << yes;
    // ".jpg" has the ending but no name in front of it, and in "a.jpg.bak" the ending is not the
    // last one.
    for (const char* no : {"a.png", "jpg", ".jpg", "a.jpg.bak", "a.jp"})
        EXPECT_FALSE(wkrv::is_jpeg_name(no)) << no;
}

// A photo whose Exif data says "turn a quarter clockwise" (orientation 6)
// is shown upright: the window and the title have its size as shown.
TEST_F(Shell, PhotosAreShownUprightAsTheCameraHeldThem) {
    const std::string jpeg = read_file(make_jpeg("stored.jpg", 200, 60, "-sample 1x1"));
    // The length is passed because the bytes contain zeros, at which the string would otherwise
    // end. The literal is split before "Exif" because E is a hex digit and would be read as part
    // of the escape in front of it.
    const std::string app1(
        "\xFF\xE1\x00\x22"
        "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0",
        36);
    // The segment goes right behind the first two bytes, the marker that opens a JPEG file; the
    // rest follows unchanged.
    open(write_file("turned.jpg", jpeg.substr(0, 2) + app1 + jpeg.substr(2)));
    EXPECT_EQ(title(), "WinKRV <turned.jpg 60x200 444>");
    const win::RECT r = hl::window_rect(hwnd);
    // A picture 60 wide is narrower than the smallest window the system allows, so the minimum
    // width applies here while the height still fits the picture.
    EXPECT_EQ(width(r), std::max(outer_w(60, false), win::GetSystemMetrics(win::SM_CXMIN)));
    EXPECT_EQ(height(r), outer_h(200, false));
}

// The files sort as a.jpeg, broken.jpe, c9.JPG, c10.jpg, z.jfif. Their widths differ, so the title
// reveals both the name and that this very file was decoded.
TEST_F(Shell, SpaceAndBackspaceGoThroughTheFolderInNaturalOrder) {
    const std::string dir = temp_dir() + "/browse";
    // Emptied first, because a c9b.jpg left by an earlier run would come between c9.JPG and
    // c10.jpg and upset the steps.
    ASSERT_EQ(::system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
    const std::string first = make_jpeg("browse/a.jpeg", 200, 60, "-sample 1x1");
    make_jpeg("browse/c10.jpg", 210, 60, "-sample 1x1");
    make_jpeg("browse/c9.JPG", 220, 60, "-sample 1x1");
    make_jpeg("browse/z.jfif", 230, 60, "-sample 1x1");
    // Two opposite traps: broken.jpe has a JPEG ending without a picture in it and must be
    // visited, while b.txt holds a real picture under another ending and must be skipped.
    write_file("browse/broken.jpe", "not a picture");
    write_file("browse/b.txt", read_file(first));
    open(first);
    ASSERT_EQ(title(), "WinKRV <a.jpeg 200x60 444>");
    struct Step {
        char key; // a character typed, or '\b' for Backspace
        const char* title;
        bool message;
    } steps[] = {
        {'p', "WinKRV <a.jpeg 200x60 444>", false}, // the first: nothing happens
        {' ', "WinKRV <a.jpeg 200x60 444>", true},  // broken.jpe: Redraw's message
        {'n', "WinKRV <c9.JPG 220x60 444>", false}, // on from the broken file
        {' ', "WinKRV <c10.jpg 210x60 444>", false},  {'n', "WinKRV <z.jfif 230x60 444>", false},
        {' ', "WinKRV <z.jfif 230x60 444>", false}, // the last: nothing happens
        {'\b', "WinKRV <c10.jpg 210x60 444>", false}, {'p', "WinKRV <c9.JPG 220x60 444>", false},
    };
    // The broken file leaves the title at a.jpeg, but the place in the folder has moved: the next
    // step leads to c9.JPG and does not try broken.jpe again.
    for (const Step& s : steps) {
        const std::size_t boxes = hl::message_boxes().size();
        // Backspace is sent as a key press, the other steps as typed characters.
        if (s.key == '\b')
            hl::press_key(hwnd, win::VK_BACK);
        else
            hl::type_char(hwnd, s.key);
        hl::pump();
        EXPECT_EQ(title(), s.title) << "after '" << s.key << "'";
        EXPECT_EQ(hl::message_boxes().size(), boxes + (s.message ? 1 : 0)) << s.key;
    }
    const Image shown = reference(dir + "/c9.JPG");
    EXPECT_TRUE(shows(shown, 0, 0));
    // The folder is read afresh: a file made meanwhile is the next one.
    make_jpeg("browse/c9b.jpg", 240, 60, "-sample 1x1");
    // c9b.jpg sorts after c9.JPG and, as 9 is less than 10, before c10.jpg. A list remembered from
    // the earlier steps would lead to c10.jpg here.
    hl::type_char(hwnd, ' ');
    hl::pump();
    EXPECT_EQ(title(), "WinKRV <c9b.jpg 240x60 444>");
}

TEST_F(Shell, MinusAndPlusStepThroughTheZoomAndEqualsGoesBack) {
    const std::string path = make_jpeg("zoom.jpg", 200, 100, "-sample 1x1");
    open(path);
    const Image full = reference(path, 0, 0);
    // The least height of a window of the least width (its menu bar wraps),
    // as the small steps' windows have it.
    const win::RECT was = hl::window_rect(hwnd);
    const int cx_min = win::GetSystemMetrics(win::SM_CXMIN);
    // Asks for a height of 1 and reads back what the window was given, which is the smallest
    // height possible at this width. The first zoom step fits the window again, so this odd size
    // does not last.
    win::MoveWindow(hwnd, was.left, was.top, cx_min, 1, win::TRUE);
    const int least = height(hl::window_rect(hwnd));
    struct Step {
        char key;
        const char* title;
        // The expected scale is enlarge / reduce, and one of the two is 1 in each step.
        int enlarge, reduce;
    } steps[] = {
        {'+', "WinKRV <zoom.jpg 400x200 444> zoomed 2x", 2, 1},
        {'+', "WinKRV <zoom.jpg 800x400 444> zoomed 4x", 4, 1},
        {'+', "WinKRV <zoom.jpg 800x400 444> zoomed 4x", 4, 1}, // the largest step
        {'=', "WinKRV <zoom.jpg 200x100 444>", 1, 1},
        {'-', "WinKRV <zoom.jpg 100x50 444> shrinked 2x", 1, 2},
        {'-', "WinKRV <zoom.jpg 50x25 444> shrinked 4x", 1, 4},
        {'-', "WinKRV <zoom.jpg 25x12 444> shrinked 8x", 1, 8},
        {'-', "WinKRV <zoom.jpg 25x12 444> shrinked 8x", 1, 8}, // the smallest step
        {'+', "WinKRV <zoom.jpg 50x25 444> shrinked 4x", 1, 4},
        {'+', "WinKRV <zoom.jpg 100x50 444> shrinked 2x", 1, 2},
        {'+', "WinKRV <zoom.jpg 200x100 444>", 1, 1},
    };
    for (const Step& s : steps) {
        hl::type_char(hwnd, s.key);
        hl::pump();
        ASSERT_EQ(title(), s.title) << s.key;
        // Integer division rounds down as the titles do: at 1/8 the 200 x 100 picture becomes 25 x
        // 12.
        const int w = 200 * s.enlarge / s.reduce, h = 100 * s.enlarge / s.reduce;
        // The window fits the picture as Redraw fits it.
        const win::RECT r = hl::window_rect(hwnd);
        EXPECT_EQ(width(r), std::max(outer_w(w, false), cx_min)) << s.title;
        // At the minimum width the menu wraps and the height has a larger lower bound, so 25 x 12
        // yields the least height measured above. Wider windows get the plain fitted height.
        EXPECT_EQ(height(r), outer_w(w, false) <= cx_min ? std::max(outer_h(h, false), least)
                                                         : outer_h(h, false))
            << s.title;
        // Reduced steps are checked by title and window size alone; the pixel comparison below
        // covers full size and the enlarged ones.
        if (s.reduce > 1) continue;
        Image big{w, h, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
        // Builds the enlarged picture by repeating pixels: at 2x, the pixel at (3, 5) is the one
        // at (1, 2) of the original.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy_n(full.at(x / s.enlarge, y / s.enlarge), 3,
                            &big.px[(static_cast<std::size_t>(y) * w + x) * 3]);
        EXPECT_TRUE(shows(big, 0, 0)) << s.title;
    }
}

TEST_F(Shell, FullscreenCentresOnBlackReducesToFitAndEscapeRestoresTheWindow) {
    const std::string path = make_jpeg("wide.jpg", 1400, 1000, "-sample 1x1");
    // Auto would halve a picture 1400 wide in the window already, and the reduction made by
    // fullscreen could not be told from it.
    command(IDM_FULL);
    open(path);
    ASSERT_EQ(title(), "WinKRV <wide.jpg 1400x1000 444>");
    const win::RECT before = hl::window_rect(hwnd);
    hl::press_key(hwnd, win::VK_F11);
    hl::pump();
    // Larger than the screen: the largest reduction that fits.
    EXPECT_EQ(title(), "WinKRV <wide.jpg 700x500 444> shrinked 2x");
    const win::RECT r = hl::window_rect(hwnd);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(width(r), 1024);
    EXPECT_EQ(height(r), 768);
    const win::RECT cr = hl::client_rect(hwnd);
    EXPECT_EQ(width(cr), 1024); // no frame, caption or menu bar
    EXPECT_EQ(height(cr), 768);
    EXPECT_FALSE(hl::scroll_bar(hwnd, win::SB_VERT).visible);
    const hl::Pixels px = hl::client_pixels(hwnd);
    EXPECT_EQ(px.at(0, 0), 0u);
    EXPECT_EQ(px.at(1023, 767), 0u);
    const Image half = reference(path, 0, 1);
    // The black margins are (1024 - 700) / 2 = 162 at the left and (768 - 500) / 2 = 134 at the
    // top.
    const int ox = (1024 - 700) / 2, oy = (768 - 500) / 2;
    // Nine points, the corners, edges and centre, are enough to show that the picture has the
    // right size and place.
    for (int y : {0, 250, 499})
        for (int x : {0, 350, 699}) {
            const std::uint8_t* p = half.at(x, y);
            EXPECT_EQ(px.at(ox + x, oy + y), (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2])
                << x << "," << y;
        }
    // The pixel just left of the picture must still be black, which pins its position to the exact
    // column.
    EXPECT_EQ(px.at(ox - 1, oy), 0u);
    // Zoomed by the user, it stays larger than the screen, and the keys scroll.
    hl::type_char(hwnd, '+');
    hl::pump();
    EXPECT_EQ(title(), "WinKRV <wide.jpg 1400x1000 444>");
    EXPECT_TRUE(hl::scroll_bar(hwnd, win::SB_VERT).visible);
    // 1000 rows on a screen of 768 leave something to scroll, so Page Down has to move the
    // position off 0.
    hl::press_key(hwnd, win::VK_NEXT);
    hl::pump();
    EXPECT_GT(hl::scroll_bar(hwnd, win::SB_VERT).pos, 0);
    hl::type_char(hwnd, '-');
    hl::pump();
    // Escape leaves: the window as it was, the picture as Redraw shows it.
    hl::press_key(hwnd, win::VK_ESCAPE);
    hl::pump();
    EXPECT_EQ(title(), "WinKRV <wide.jpg 700x500 444> shrinked 2x"); // the user's zoom stays
    // Dropping the zoom returns to the Full size option chosen at the start, and with it to the
    // window size recorded in before.
    hl::type_char(hwnd, '=');
    hl::pump();
    EXPECT_EQ(title(), "WinKRV <wide.jpg 1400x1000 444>");
    const win::RECT after = hl::window_rect(hwnd);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(width(after), width(before));
    EXPECT_EQ(height(after), height(before));
    // f goes fullscreen and back alike; Escape outside fullscreen does nothing.
    hl::type_char(hwnd, 'f');
    hl::pump();
    EXPECT_EQ(width(hl::window_rect(hwnd)), 1024);
    hl::type_char(hwnd, 'f');
    hl::pump();
    EXPECT_EQ(width(hl::window_rect(hwnd)), width(before));
    EXPECT_EQ(title(), "WinKRV <wide.jpg 1400x1000 444>");
    // The window is an ordinary one again, so this Escape must neither resize nor close it.
    hl::press_key(hwnd, win::VK_ESCAPE);
    hl::pump();
    EXPECT_EQ(width(hl::window_rect(hwnd)), width(before));
}

TEST_F(Shell, AFittingPictureLosesTheBarsThatSizesOnTheWayGaveIt) {
    // A window manager's size reports may come in any order: a smaller size
    // first (the bars show), the size the picture was fitted to last.
    const std::string path = make_jpeg("fits.jpg", 300, 200, "-sample 1x1");
    open(path);
    const win::RECT fitted = hl::window_rect(hwnd);
    ASSERT_FALSE(hl::scroll_bar(hwnd, win::SB_HORZ).visible);
    // One size is well below the fitted one and one just below it; either way the client area is
    // smaller than the picture in both directions, and both bars appear.
    for (int shrink : {40, 10}) {
        hl::user_resize(hwnd, width(fitted) - shrink, height(fitted) - shrink);
        hl::pump();
        EXPECT_TRUE(hl::scroll_bar(hwnd, win::SB_HORZ).visible) << shrink;
        EXPECT_TRUE(hl::scroll_bar(hwnd, win::SB_VERT).visible) << shrink;
        // Back at the fitted size, the bars still occupy part of the client area. Judged by what
        // they leave free, the picture would seem too large and they would stay for good; the room
        // without them has to decide.
        hl::user_resize(hwnd, width(fitted), height(fitted));
        hl::pump();
        EXPECT_FALSE(hl::scroll_bar(hwnd, win::SB_HORZ).visible) << shrink;
        EXPECT_FALSE(hl::scroll_bar(hwnd, win::SB_VERT).visible) << shrink;
        const win::RECT cr = hl::client_rect(hwnd);
        EXPECT_EQ(width(cr), 300);
        EXPECT_EQ(height(cr), 200);
        EXPECT_TRUE(shows(reference(path), 0, 0));
    }
}

TEST_F(Shell, AJpegFileDroppedOnTheWindowOpensAsFileOpenWould) {
    const std::string path = make_jpeg("dropped pic.jpg", 200, 60, "-sample 1x1");
    const std::string text = write_file("notes.txt", "text");
    // Other files are passed over; the first JPEG file opens.
    hl::drop_uri_list(hwnd,
                      "file://" + text + "\r\nfile://" + temp_dir() + "/dropped%20pic.jpg\r\n");
    hl::pump();
    EXPECT_EQ(title(), "WinKRV <dropped pic.jpg 200x60 444>");
    EXPECT_TRUE(shows(reference(path), 0, 0));
    // Only text: nothing changes.
    hl::drop_uri_list(hwnd, "file://" + text + "\r\n");
    hl::pump();
    EXPECT_EQ(title(), "WinKRV <dropped pic.jpg 200x60 444>");
    // A drop without a JPEG file is ignored silently, unlike a failed open, which shows a message
    // box.
    EXPECT_TRUE(hl::message_boxes().empty());
}

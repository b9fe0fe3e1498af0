// The viewer over good and bad files, on the headless backend: a failed decode
// leaves neither a picture nor a palette behind, and long runs of Open and
// Redraw with every option hold the same memory, blocks and GDI objects at
// the same step of every round.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "decoder/jpg.h"
#include "platform/headless/headless.h"
#include "platform/kernel.h"
#include "platform/windows.h"
#include "shell/wkrv.h"
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_builder.h"

namespace hl = win::headless;
using krvtest::BitWriter;
using krvtest::Bytes;
using krvtest::JpegBuilder;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string write_file(const std::string& name, const std::string& bytes) {
    return krvtest::write_temp(Bytes(bytes.begin(), bytes.end()), name);
}

// Grey headers with the Annex K tables and a few DC-only blocks: a frame of
// the given sides whose data ends long before the picture does.
std::string huge_frame(const std::string& name, int w, int h) {
    JpegBuilder j;
    j.grey_headers(w, h);
    BitWriter bw;
    for (int i = 0; i < 8; ++i)
        bw.dc_only_block();
    return krvtest::write_temp(j.raw(bw.finish()).eoi().out, name);
}

class ShellRobust : public ::testing::Test {
  protected:
    void SetUp() override {
        hl::init(1024, 768);
        hwnd = wkrv::InitInstance(hl::program_instance(), nullptr, win::SW_SHOWNORMAL);
        ASSERT_NE(hwnd, nullptr);
        hl::pump();
    }
    void TearDown() override {
        if (hl::main_window() != nullptr) {
            hl::close_button(hwnd);
            hl::pump();
        }
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
        EXPECT_EQ(hl::gdi_counts().live_palettes(), 0);
    }
    void command(win::UINT id) {
        ASSERT_TRUE(hl::choose_menu(hwnd, id)) << id;
        hl::pump();
    }
    void open(const std::string& path) {
        hl::script_open_file(path);
        command(IDM_OPEN);
    }
    // Invalidates the whole window and lets it paint.
    void repaint() {
        win::InvalidateRect(hwnd, nullptr, win::TRUE);
        hl::pump();
    }
    bool blank() const {
        const hl::Pixels px = hl::client_pixels(hwnd);
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x)
                if (px.at(x, y) != px.at(0, 0)) return false;
        return true;
    }
    win::HWND hwnd = nullptr;
};

struct Files {
    std::string colour, grey, cut, text, missing, wide, huge;
};
Files make_files() {
    Files f;
    f.colour = krvtest::made_jpeg(100, 80, "-sample 2x2,1x1,1x1");
    f.grey = krvtest::made_jpeg(64, 48, "-grayscale -restart 1");
    if (f.colour.empty() || f.grey.empty()) return f;
    const std::string jpeg = read_file(f.colour);
    f.cut = write_file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    f.text = write_file("text.jpg", "not a picture\n");
    f.missing = krvtest::write_temp({}, "gone.jpg");
    std::remove(f.missing.c_str());
    f.wide = huge_frame("wide.jpg", 30000, 8);     // addressable, ends early
    f.huge = huge_frame("huge.jpg", 65535, 65535); // beyond the positions
    return f;
}

// After a good picture has been painted, each kind of failure leaves the
// window blank, with no DIB and no palette held, and the next good file shows
// again.
TEST_F(ShellRobust, FailedDecodeLeavesNoPictureAndNoPalette) {
    const Files f = make_files();
    if (f.colour.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    for (const std::string& bad : {f.cut, f.text, f.missing, f.wide, f.huge}) {
        SCOPED_TRACE(bad);
        open(f.colour);
        repaint();
        ASSERT_EQ(win::memtest::live_global_blocks(), 1u);
        ASSERT_FALSE(blank());
        const std::size_t boxes = hl::message_boxes().size();
        open(bad);
        ASSERT_EQ(hl::message_boxes().size(), boxes + 1);
        EXPECT_EQ(hl::message_boxes().back().caption, "WinKRV");
        repaint();
        EXPECT_TRUE(blank());
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
        EXPECT_EQ(hl::gdi_counts().live_palettes(), 0) << "a palette stays after the failure";
        EXPECT_EQ(hl::gdi_counts().live_dcs, 0);
    }
}

// A thousand cycles of Open or Redraw, each followed by a repaint, over good
// and bad files with every combination of the grey and size options: at each
// step of a round the memory held, the blocks and the live GDI objects are
// what they were at that step of the first round.
TEST_F(ShellRobust, ThousandOpenRedrawCyclesKeepMemoryFlat) {
    const Files f = make_files();
    if (f.colour.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    const std::vector<std::string> files = {f.colour, f.cut,     f.grey, f.text,
                                            f.wide,   f.missing, f.huge};
    const win::UINT sizes[] = {IDM_AUTO, IDM_HALF, IDM_FULL};
    struct Held {
        std::size_t global, local, bytes;
        long palettes, dcs;
        bool operator==(const Held&) const = default;
    };
    std::vector<Held> first;
    bool grey = false;
    int cycles = 0, failures = 0, pictures = 0;
    const std::size_t boxes0 = hl::message_boxes().size();
    for (int round = 0; cycles < 1000; ++round) {
        std::size_t step = 0;
        for (int want_grey : {0, 1}) {
            if (grey != bool(want_grey)) {
                command(IDM_GRAY);
                grey = want_grey;
            }
            for (win::UINT size : sizes) {
                command(size);
                for (const std::string& file : files) {
                    // Open on the first pass of a file, Redraw of it on the next.
                    open(file);
                    command(IDM_REDRAW);
                    repaint();
                    cycles += 2;
                    const hl::GdiCounts g = hl::gdi_counts();
                    const Held now{win::memtest::live_global_blocks(),
                                   win::memtest::live_local_blocks(), win::memtest::live_bytes(),
                                   g.live_palettes(), g.live_dcs};
                    ASSERT_LE(now.global, 1u);
                    pictures += static_cast<int>(now.global);
                    ASSERT_LE(now.palettes, 1);
                    ASSERT_EQ(now.dcs, 0);
                    ASSERT_EQ(g.bad_deletes, 0);
                    ASSERT_EQ(g.deletes_while_selected, 0);
                    if (round == 0) {
                        first.push_back(now);
                    } else {
                        ASSERT_EQ(now, first[step])
                            << "round " << round << ", " << file << (grey ? " grey" : "")
                            << " size option " << size;
                    }
                    ++step;
                }
            }
        }
        if (round == 0) failures = static_cast<int>(hl::message_boxes().size() - boxes0);
    }
    // Each bad file fails at Open and at Redraw, with every option.
    EXPECT_EQ(failures, 5 * 2 * 2 * 3);
    EXPECT_GE(cycles, 1000);
    EXPECT_EQ(pictures * 7, cycles) << "two of the seven files are pictures";
}

} // namespace

// Progressive, non-interleaved and extended-sequential files against their
// baseline twins: jpegtran rewrites a file as one interleaved baseline scan
// of the same coefficients, so our two decodes must give the same DIB byte
// for byte, in every option set.  Then the scan orders T.81 forbids, files
// that end early, and the coefficient buffer's memory (prefixes and damage
// of progressive files are swept with the other files' in the robustness
// tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krvtest::BitWriter;
using krvtest::Bytes;
using krvtest::JpegBuilder;

struct Options {
    const char* what;
    std::int8_t gray, half;
};
constexpr Options kOptionSets[] = {{"--full", 0, 0},        {"--half", 0, 1},
                                   {"auto", 0, -1},         {"--gray --full", 1, 0},
                                   {"--gray --half", 1, 1}, {"--gray auto", 1, -1}};

// The DIB's bytes, or empty with the message in *why.
Bytes decode(const std::string& path, const Options& o, std::string* why) {
    const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), o.gray, o.half);
    if (h == 0) {
        *why = krvtest::last().screwy_msg;
        return {};
    }
    const auto* p = static_cast<const std::uint8_t*>(win::GlobalLock(h));
    Bytes dib(p, p + win::GlobalSize(h));
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    return dib;
}

// jpegtran's baseline copy: one interleaved scan of the same coefficients.
std::string twin(const std::string& path) {
    const std::string out = path.substr(0, path.size() - 4) + "-twin.jpg";
    const std::string cmd = "jpegtran -copy none '" + path + "' > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? out : std::string();
}

// The code of the file's frame marker ("c0", "c2", ...), found by walking the
// segments from SOI, so that a thumbnail inside an APP segment does not count.
std::string start_of_frame(const std::string& path) {
    const Bytes b = krvtest::read_file(path);
    for (std::size_t i = 2; i + 3 < b.size(); i += 2 + (b[i + 2] << 8 | b[i + 3])) {
        if (b[i] != 0xFF) return {};
        if (b[i + 1] >= 0xC0 && b[i + 1] <= 0xCF && b[i + 1] != 0xC4 && b[i + 1] != 0xCC) {
            char code[8];
            std::snprintf(code, sizeof code, "%02x", b[i + 1]);
            return code;
        }
    }
    return {};
}

void expect_same_as_twin(const std::string& path) {
    const std::string base = twin(path);
    ASSERT_FALSE(base.empty()) << path;
    for (const Options& o : kOptionSets) {
        std::string why, why_base;
        const Bytes ours = decode(path, o, &why);
        const Bytes theirs = decode(base, o, &why_base);
        ASSERT_FALSE(ours.empty()) << path << " " << o.what << ": " << why;
        ASSERT_FALSE(theirs.empty()) << base << " " << o.what << ": " << why_base;
        EXPECT_TRUE(ours == theirs) << path << " " << o.what << " differs from its baseline twin";
    }
}

// Scan scripts for cjpeg -scans (component: Ss Se Ah Al).
struct Script {
    const char* name;
    const char* text;
    const char* sof = "c2"; // scripts of sequential scans make baseline files
};
constexpr Script kColourScripts[] = {
    // Sequential, one component per scan: a baseline file, non-interleaved.
    {"noninterleaved", "0: 0 63 0 0; 1: 0 63 0 0; 2: 0 63 0 0;", "c0"},
    {"luma-then-chroma", "0: 0 63 0 0; 1,2: 0 63 0 0;", "c0"},
    {"chroma-first", "2: 0 63 0 0; 0: 0 63 0 0; 1: 0 63 0 0;", "c0"},
    // Every DC first scan on its own, the AC in bands.
    {"bands", "0: 0 0 0 0; 2: 0 0 0 0; 1: 0 0 0 0; 0: 1 1 0 0; 0: 2 9 0 0; 0: 10 63 0 0;"
              "1: 1 63 0 0; 2: 1 5 0 0; 2: 6 63 0 0;"},
    // Successive approximation three bits deep, DC and AC.
    {"deep", "0,1,2: 0 0 0 3; 0: 1 63 0 3; 1: 1 63 0 3; 2: 1 63 0 3;"
             "0,1,2: 0 0 3 2; 0,1,2: 0 0 2 1; 0,1,2: 0 0 1 0;"
             "0: 1 63 3 2; 0: 1 63 2 1; 0: 1 63 1 0; 1: 1 63 3 2; 1: 1 63 2 1; 1: 1 63 1 0;"
             "2: 1 63 3 2; 2: 1 63 2 1; 2: 1 63 1 0;"},
    // Bands refined together, a DC refinement between AC scans.
    {"mixed", "0,1,2: 0 0 0 1; 0: 1 1 0 2; 0: 2 9 0 2; 0: 10 63 0 2; 2: 1 63 0 0;"
              "1: 1 63 0 1; 0: 1 63 2 1; 0,1,2: 0 0 1 0; 0: 1 63 1 0; 1: 1 63 1 0;"},
};
constexpr Script kGreyScripts[] = {
    {"grey-deep", "0: 0 0 0 2; 0: 1 3 0 1; 0: 4 63 0 2; 0: 0 0 2 1; 0: 4 63 2 1;"
                  "0: 0 0 1 0; 0: 1 63 1 0;"},
    {"grey-bands", "0: 0 0 0 0; 0: 1 2 0 0; 0: 3 3 0 0; 0: 4 63 0 0;"},
};

std::string script_file(const Script& s) {
    const std::string text = s.text;
    return krvtest::write_temp(Bytes(text.begin(), text.end()), std::string(s.name) + ".txt");
}

struct Made {
    int w, h;
    std::string options;
    std::string sof = "c2";
};

std::vector<Made> made_files() {
    const char* layouts[] = {"-sample 2x2,1x1,1x1", "-sample 2x1,1x1,1x1", "-sample 1x1,1x1,1x1",
                             "-sample 1x2,1x1,1x1", "-grayscale"};
    const int sizes[][2] = {{48, 32}, {33, 17}, {1, 1}, {7, 23}, {100, 75}};
    std::vector<Made> v;
    for (const char* l : layouts)
        for (const auto& s : sizes)
            v.push_back({s[0], s[1], std::string("-progressive ") + l});
    for (const char* r : {"-restart 1B", "-restart 1", "-restart 3B"})
        for (const char* l : layouts)
            v.push_back({61, 45, std::string("-progressive -optimize ") + r + " " + l});
    for (const Script& s : kColourScripts)
        for (const char* l : {layouts[0], layouts[1], layouts[2]})
            for (const char* r : {"", " -restart 2B"})
                v.push_back({57, 41, "-scans " + script_file(s) + " " + l + r, s.sof});
    for (const Script& s : kGreyScripts)
        v.push_back({57, 41, "-grayscale -restart 5B -scans " + script_file(s), s.sof});
    return v;
}

TEST(ProgressiveFiles, SameDibAsTheirBaselineTwins) {
    if (!krvtest::have_jpeg_tools()) GTEST_SKIP() << "needs libjpeg-turbo-progs";
    for (const Made& m : made_files()) {
        SCOPED_TRACE(std::to_string(m.w) + "x" + std::to_string(m.h) + " " + m.options);
        const std::string path = krvtest::made_jpeg(m.w, m.h, m.options);
        if (path.empty()) GTEST_SKIP() << "needs mate-backgrounds";
        EXPECT_EQ(start_of_frame(path), m.sof);
        expect_same_as_twin(path);
    }
}

TEST(ProgressiveFiles, MatePhotosSameAsTheirBaselineTwins) {
    const char* photos[] = {"abstract/Elephants.jpg", "nature/FreshFlower.jpg",
                            "nature/GreenMeadow.jpg", "abstract/Elephants_3840x2160.jpg",
                            "abstract/Elephants_5640x3172.jpg"};
    if (!krvtest::have_jpeg_tools()) GTEST_SKIP() << "needs libjpeg-turbo-progs";
    for (const char* p : photos) {
        const std::string path = krvtest::photo(p);
        if (path.empty()) GTEST_SKIP() << "needs mate-backgrounds";
        ASSERT_EQ(start_of_frame(path), "c2") << path;
        // A copy in the test's folder, so that its twin can lie beside it.
        const std::string copy = krvtest::write_temp({}, std::string("photo-") + (p + 9));
        ASSERT_EQ(std::system(("cp '" + path + "' '" + copy + "'").c_str()), 0);
        expect_same_as_twin(copy);
    }
}

// 8-bit extended sequential: cjpeg marks files whose tables need 16 bits as
// SOF1 (made_jpeg turns them into SOF0 when the quality is spelt out in
// full, so it is given as -q here).  The same bytes under SOF0 are the twin.
TEST(ProgressiveFiles, ExtendedSequentialDecodesAsBaseline) {
    if (!krvtest::have_jpeg_tools()) GTEST_SKIP() << "needs libjpeg-turbo-progs";
    for (const char* l : {"-sample 2x2,1x1,1x1 -q 3", "-grayscale -q 2 -restart 1B",
                          "-sample 1x1,1x1,1x1 -q 4 -scans "}) {
        std::string options = l;
        if (options.back() == ' ') options += script_file(kColourScripts[0]);
        const std::string path = krvtest::made_jpeg(37, 29, options);
        if (path.empty()) GTEST_SKIP() << "needs mate-backgrounds";
        ASSERT_EQ(start_of_frame(path), "c1") << l;
        const std::string base = path.substr(0, path.size() - 4) + "-sof0.jpg";
        const std::string cmd = "jpegtran -copy none '" + path + "' | perl -pe " +
                                "'s/\\xFF\\xC1/\\xFF\\xC0/' > '" + base + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (const Options& o : kOptionSets) {
            std::string why;
            const Bytes ours = decode(path, o, &why);
            ASSERT_FALSE(ours.empty()) << l << " " << o.what << ": " << why;
            EXPECT_TRUE(ours == decode(base, o, &why)) << l << " " << o.what;
        }
    }
}

// Crafted progressive files (SOF2) of 8 x 8 pixels, grey or three
// components 1x1, with the tables of Annex K.
struct Scan {
    std::vector<int> ids;
    int Ss, Se, Ah, Al;
    Bytes data; // entropy-coded
};

Bytes progressive(const std::vector<Scan>& scans, int components = 1, bool eoi = true) {
    JpegBuilder j;
    j.soi().dqt(0).dht_std();
    if (components == 1)
        j.sof0(8, 8, {{1, 1, 1, 0}}, 0xC2);
    else
        j.sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, 0xC2);
    for (const Scan& sc : scans) {
        j.marker(0xDA).len16(6 + 2 * static_cast<int>(sc.ids.size()));
        j.raw({static_cast<int>(sc.ids.size())});
        for (int id : sc.ids)
            j.raw({id, 0x00});
        j.raw({sc.Ss, sc.Se, sc.Ah << 4 | sc.Al}).raw(sc.data);
    }
    if (eoi) j.eoi();
    return j.out;
}

// Entropy-coded data: each block's DC difference 0, or an AC end of band.
Bytes dc_zero(int blocks) {
    BitWriter w;
    for (int i = 0; i < blocks; ++i)
        w.put(0b00, 2);
    return w.finish();
}
Bytes end_of_band() {
    BitWriter w;
    w.put(0b1010, 4);
    return w.finish();
}

struct Bad {
    const char* what;
    Bytes file;
    const char* message;
};

const char* const kScan = "%s has a funny scan component...\n";

std::vector<Bad> bad_files() {
    const Scan dc{{1}, 0, 0, 0, 0, dc_zero(1)}, dc_al1{{1}, 0, 0, 0, 1, dc_zero(1)};
    const Scan ac{{1}, 1, 63, 0, 0, end_of_band()};
    return {
        {"a whole progressive file", progressive({dc, ac}), nullptr},
        {"AC scan before the DC first scan", progressive({ac}), kScan},
        {"DC refinement without its first scan", progressive({{{1}, 0, 0, 1, 0, {0xFF}}}), kScan},
        {"AC refinement without its first scan",
         progressive({dc, {{1}, 1, 63, 1, 0, end_of_band()}}), kScan},
        {"DC refinement with the wrong Ah", progressive({dc_al1, {{1}, 0, 0, 2, 1, {0xFF}}}),
         kScan},
        {"refinement by two bits",
         progressive({{{1}, 0, 0, 0, 2, dc_zero(1)}, {{1}, 0, 0, 2, 0, {}}}), kScan},
        {"DC first scan twice", progressive({dc, dc}), kScan},
        {"AC first scan of a band coded before", progressive({dc, ac, {{1}, 5, 9, 0, 0, {}}}),
         kScan},
        {"Se past 63", progressive({dc, {{1}, 1, 64, 0, 0, {}}}), kScan},
        {"Ss above Se", progressive({dc, {{1}, 9, 5, 0, 0, {}}}), kScan},
        {"Al above 13", progressive({{{1}, 0, 0, 0, 14, {}}}), kScan},
        {"Ah above 13", progressive({{{1}, 0, 0, 14, 13, {}}}), kScan},
        {"DC scan with Se not 0", progressive({{{1}, 0, 5, 0, 0, {}}}), kScan},
        {"AC scan of two components",
         progressive({{{1, 2, 3}, 0, 0, 0, 0, dc_zero(3)}, {{1, 2}, 1, 63, 0, 0, {}}}, 3), kScan},
        {"ends before EOI", progressive({dc, ac}, 1, false), "Unexpected EOF %s...\n"},
        {"ends inside the scan data", progressive({dc, {{1}, 1, 63, 0, 0, {}}}, 1, false),
         "Unexpected EOF %s...\n"},
    };
}

TEST(ProgressiveFiles, ForbiddenScanOrdersGetTheMessage) {
    for (const Bad& c : bad_files()) {
        const std::string path = krvtest::write_temp(c.file, "bad.jpg");
        const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), 0, 0);
        if (c.message == nullptr) {
            EXPECT_NE(h, 0) << c.what << ": " << krvtest::last().screwy_msg;
            win::GlobalFree(h);
            continue;
        }
        EXPECT_EQ(h, 0) << c.what;
        char text[200];
        std::snprintf(text, sizeof text, c.message, path.c_str());
        EXPECT_EQ(std::string(krvtest::last().screwy_msg), text) << c.what;
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u) << c.what << ": nothing is left behind";
    }
}

// The coefficient buffer is the one large block besides the DIB: 2 bytes
// for each coefficient of the MCUs of the frame at full size and 2 for the
// block's DC value kept apart, 42 bytes a block at half size (the 16
// coefficients of the 4x4 corner, a mask of the non-zero ones and the DC
// value), 8 bytes (the mask) a block of the colour components in grey
// output.  One byte less than it needs gives the out-of-memory message and
// leaves nothing behind.
TEST(ProgressiveFiles, CoefficientBufferSize) {
    if (!krvtest::have_jpeg_tools()) GTEST_SKIP() << "needs libjpeg-turbo-progs";
    const std::string path = krvtest::made_jpeg(100, 75, "-progressive");
    if (path.empty()) GTEST_SKIP() << "needs mate-backgrounds";
    // 4:2:0: 7 x 5 MCUs of 4 luminance and 2 colour blocks; the DIB is
    // smaller than the buffer.
    const std::size_t luma = 7 * 5 * 4, colour = 7 * 5 * 2;
    const struct {
        std::int8_t gray, half;
        std::size_t bytes;
    } sizes[] = {{0, 0, (luma + colour) * 130},
                 {0, 1, (luma + colour) * 42},
                 {1, 0, luma * 130 + colour * 8},
                 {1, 1, luma * 42 + colour * 8}};
    for (const auto& s : sizes) {
        win::memtest::set_limit(s.bytes);
        const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), s.gray, s.half);
        EXPECT_NE(h, 0) << krvtest::last().screwy_msg;
        win::GlobalFree(h);
        win::memtest::set_limit(s.bytes - 1);
        EXPECT_EQ(krv::djpeg(krvtest::decoder(), path.c_str(), s.gray, s.half), 0);
        win::memtest::set_limit(0);
        EXPECT_STREQ(krvtest::last().screwy_msg, "out of memory...\n")
            << int(s.gray) << int(s.half);
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
    }
}

} // namespace

// Files as other encoders and other projects' test suites write them: frames
// that hold no picture or name tables that do not exist are refused, one-pixel
// sides keep their pixels at half size, and the good pictures that T.81 allows
// (grey sampling factors above 1, restart markers after the last MCU, no DHT
// segment) decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krvtest::BitWriter;
using krvtest::Bytes;
using krvtest::Image;
using krvtest::JpegBuilder;

using krvtest::read_file;

// The offsets of the segments with the given marker code, found by walking
// the segments from SOI up to the first SOS.
std::vector<std::size_t> segments(const Bytes& b, int code) {
    std::vector<std::size_t> at;
    std::size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA) {
        if (b[i + 1] == code) at.push_back(i);
        i += 2 + (b[i + 2] << 8 | b[i + 3]);
    }
    return at;
}

// Runs wkrv-decode in a process of its own, so that no table of an earlier
// test is in force.  Returns what it wrote to standard error, and the BMP it
// wrote (empty if none).
struct Outcome {
    int rc = -1;
    std::string err;
    Bytes bmp;
};
Outcome decode_fresh(const std::string& path, const std::string& options) {
    const std::string out = path + ".bmp";
    std::remove(out.c_str());
    Outcome r;
    r.err = krvtest::run_output(std::string(WKRV_DECODE) + " " + options + " '" + path + "' '" +
                                out + "' 2>&1; echo \"rc=$?\"");
    const std::size_t at = r.err.rfind("rc=");
    if (at != std::string::npos) {
        r.rc = std::atoi(r.err.c_str() + at + 3);
        r.err.erase(at);
    }
    r.bmp = read_file(out);
    return r;
}

std::string fmt(const char* f, const std::string& name) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, name.c_str());
    return buf;
}

Bytes one_block() {
    BitWriter w;
    w.dc_only_block();
    return w.finish();
}

// Decodes in this process; the DIB's pixel indices, or nothing.
Image decode(const std::string& path, int gray, int half) {
    return krvtest::decode_indices(path, gray, half);
}

const char* const kNotJpeg = "%s doesn't look like a JPEG...\n";
const char* const kFormat = "%s has a funny video format...\n";
const char* const kScan = "%s has a funny scan component...\n";
const char* const kTable = "%s has a funny table...\n";

// ---------------------------------------------------------------------------
// Frames that showed nothing, or a wrong picture, as success.

struct Refused {
    const char* what;
    Bytes file;
    const char* options;
    const char* message; // %s: the file name
};

// SOI and the tables (DQT 0, and the luminance tables of Annex K as DHT
// unless dht is false), then a frame of the given components.
JpegBuilder headers(int x, int y, std::initializer_list<krvtest::Comp> comps, bool dht = true) {
    JpegBuilder j;
    j.soi().dqt(0);
    if (dht) j.dht_std();
    j.sof0(x, y, comps);
    return j;
}

// A picture of one block for each scan component.
Bytes picture(JpegBuilder j, std::initializer_list<krvtest::ScanComp> scan) {
    BitWriter w;
    for (std::size_t i = 0; i < scan.size(); ++i)
        w.dc_only_block();
    return j.sos(scan).raw(w.finish()).eoi().out;
}

std::vector<Refused> refused() {
    const std::initializer_list<krvtest::Comp> grey = {{1, 1, 1, 0}};
    const std::initializer_list<krvtest::Comp> c444 = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    std::vector<Refused> v;
    v.push_back({"width 0", picture(headers(0, 8, grey), {{1, 0, 0}}), "", kFormat});
    v.push_back({"height 0", picture(headers(8, 0, grey), {{1, 0, 0}}), "--half", kFormat});
    v.push_back({"frame, then EOI", headers(8, 8, grey).eoi().out, "", kNotJpeg});
    v.push_back({"frame and tables, then EOI",
                 headers(8, 8, grey, false).dqt(1).dht_std().eoi().out, "--gray", kNotJpeg});
    v.push_back({"scan components reversed",
                 picture(headers(8, 8, c444), {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}}), "", kScan});
    v.push_back({"scan components swapped after the first",
                 picture(headers(8, 8, c444), {{1, 0, 0}, {3, 0, 0}, {2, 0, 0}}), "--gray", kScan});
    // Quantisation tables 2 and 3 are never defined in the process.
    v.push_back({"grey component with an undefined quantisation table",
                 picture(headers(8, 8, {{1, 1, 1, 3}}), {{1, 0, 0}}), "", kTable});
    v.push_back({"chroma with an undefined quantisation table, shown in grey",
                 picture(headers(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 2}, {3, 1, 1, 2}}),
                         {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}),
                 "--gray", kTable});
    // The example tables stand in only where a file defines no Huffman table.
    v.push_back({"DHT for luminance, chroma selecting undefined slots",
                 picture(headers(8, 8, c444), {{1, 0, 0}, {2, 1, 1}, {3, 1, 1}}), "", kScan});
    v.push_back({"no DHT, a slot without an example table",
                 picture(headers(8, 8, grey, false), {{1, 2, 0}}), "", kScan});
    // Only a restart marker directly after a scan is passed over.
    v.push_back({"restart marker before the first scan",
                 picture(headers(8, 8, grey).marker(0xD0), {{1, 0, 0}}), "",
                 "%s: Marker d0 shouldn't be here!\n"});
    // A DNL segment is read only behind a scan, and only where it repeats the
    // frame's height; a frame of no lines stays refused.
    auto dnl = [](JpegBuilder j, int length, int lines) {
        return j.marker(0xDC).len16(length).len16(lines).eoi().out;
    };
    const char* const kDnl = "%s: Marker dc shouldn't be here!\n";
    auto scanned = [&](int y) { return headers(8, y, grey).sos({{1, 0, 0}}).raw(one_block()); };
    v.push_back({"DNL of another height", dnl(scanned(8), 4, 16), "", kDnl});
    v.push_back({"DNL of height 0", dnl(scanned(8), 4, 0), "--half", kDnl});
    v.push_back({"DNL of the height shown at half size", dnl(scanned(8), 4, 4), "--half", kDnl});
    v.push_back({"DNL of another length", dnl(scanned(8), 6, 8), "", kDnl});
    v.push_back({"DNL before the scan", dnl(headers(8, 8, grey), 4, 8), "", kDnl});
    v.push_back({"DNL behind a segment after the scan", dnl(scanned(8).com("x"), 4, 8), "", kDnl});
    v.push_back({"height 0 given by DNL", dnl(scanned(0), 4, 8), "", kFormat});
    v.push_back({"restart marker behind a DNL",
                 scanned(8).marker(0xDC).len16(4).len16(8).marker(0xD0).eoi().out, "",
                 "%s: Marker d0 shouldn't be here!\n"});
    v.push_back(
        {"restart marker behind a segment after the scan",
         headers(8, 8, grey).sos({{1, 0, 0}}).raw(one_block()).com("x").marker(0xD0).eoi().out, "",
         "%s: Marker d0 shouldn't be here!\n"});
    return v;
}

TEST(ForeignFiles, RefusedWithTheirMessage) {
    int n = 0;
    for (const Refused& c : refused()) {
        SCOPED_TRACE(c.what);
        const std::string path =
            krvtest::write_temp(c.file, "refused" + std::to_string(n++) + ".jpg");
        const Outcome r = decode_fresh(path, c.options);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, fmt(c.message, path));
        EXPECT_TRUE(r.bmp.empty());
    }
}

// Tables persist across images, so "never defined" means by no image since
// the program started: a table that an earlier file defined still serves.
TEST(ForeignFiles, QuantisationTableOfAnEarlierImageServes) {
    BitWriter w;
    w.dc_block(5);
    const Bytes data = w.finish();
    const std::string first = krvtest::write_temp(JpegBuilder()
                                                      .soi()
                                                      .dqt(3, 16)
                                                      .dht_std()
                                                      .sof0(8, 8, {{1, 1, 1, 3}})
                                                      .sos({{1, 0, 0}})
                                                      .raw(data)
                                                      .eoi()
                                                      .out,
                                                  "defines-q3.jpg");
    const std::string second = krvtest::write_temp(JpegBuilder()
                                                       .soi()
                                                       .dht_std()
                                                       .sof0(8, 8, {{1, 1, 1, 3}})
                                                       .sos({{1, 0, 0}})
                                                       .raw(data)
                                                       .eoi()
                                                       .out,
                                                   "uses-q3.jpg");
    for (const std::string& path : {first, second}) {
        const Image im = decode(path, 0, 0);
        ASSERT_EQ(im.w, 8) << krvtest::last().screwy_msg;
        // DC 5 with quantiser 16: (80 >> 3) + 128.
        EXPECT_EQ(*im.at(7, 7), 138);
    }
}

// ---------------------------------------------------------------------------
// A side of one pixel at half size.

// The top-left w x h corner of a photo, cut by jpegtran without decoding: the
// blocks keep the photo's samples beyond the corner, so the lines and columns
// of a block differ and only the right one matches.
std::string corner(const std::string& photo, int w, int h, bool grey) {
    const std::string src = krvtest::photo(photo);
    if (src.empty() || !krvtest::have_jpeg_tools()) return {};
    std::string name = photo + std::to_string(w) + "x" + std::to_string(h) + (grey ? "g" : "c");
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    const std::string out = krvtest::write_temp({}, name + ".jpg");
    const std::string cmd = std::string("jpegtran ") + (grey ? "-grayscale " : "") + "-crop " +
                            std::to_string(w) + "x" + std::to_string(h) + "+0+0 '" + src + "' > '" +
                            out + "'";
    return std::system(cmd.c_str()) == 0 ? out : std::string();
}

struct OnePixel {
    int w, h;
    const char* photo;
    bool grey; // converted to one component
    int half;  // as djpeg's argument: 1 half size, -1 Auto
};

const OnePixel kOnePixel[] = {
    {1, 1, "nature/RainDrops.jpg", true, 1},
    {2, 1, "nature/RainDrops.jpg", true, 1},
    {1, 16, "nature/RainDrops.jpg", true, 1},
    {1, 1000, "nature/RainDrops.jpg", true, -1},
    {1, 1, "nature/RainDrops.jpg", false, 1},
    {2, 1, "nature/Dune.jpg", false, 1},
    {1, 16, "desktop/GreenTraditional.jpg", false, 1},
    {1, 1000, "nature/RainDrops.jpg", false, -1},
    {37, 1, "nature/Dune.jpg", false, 1},
};

// At half size the picture keeps its one line or column: the first of its
// blocks, exactly as the same blocks show at half size in a picture that
// covers them whole; and close to the full-size line or column.
TEST(ForeignFiles, OnePixelSideStaysAtHalfSize) {
    for (const OnePixel& c : kOnePixel) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.photo +
                     (c.grey ? " grey" : " colour"));
        const int W = (c.w + 15) / 16 * 16, H = (c.h + 15) / 16 * 16;
        const std::string small = corner(c.photo, c.w, c.h, c.grey);
        const std::string whole = corner(c.photo, W, H, c.grey);
        if (small.empty() || whole.empty())
            GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        const int w = c.w > 1 ? c.w / 2 : 1, h = c.h > 1 ? c.h / 2 : 1;
        for (int gray : {0, 1}) {
            const Image ours = decode(small, gray, c.half);
            const Image ref = decode(whole, gray, 1);
            ASSERT_EQ(ours.w, w);
            ASSERT_EQ(ours.h, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(*ours.at(x, y), *ref.at(x, y)) << x << "," << y << " gray " << gray;
        }
        // In grey, each pixel is near the mean of the full-size pixels that
        // it stands for, and near djpeg's at half size.
        const Image half = decode(small, 1, c.half), full = decode(whole, 1, 0);
        // djpeg rounds an odd side up where ours is rounded down.
        const Image dj = krvtest::djpeg_ref(small, "-grayscale -scale 1/2");
        ASSERT_EQ(dj.w, (c.w + 1) / 2);
        ASSERT_EQ(dj.h, (c.h + 1) / 2);
        double worst = 0, worst_dj = 0, sum = 0, sum_dj = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double e =
                    std::abs(*half.at(x, y) - krvtest::cell_mean(full, 2 * x, 2 * y, 2, 0));
                const double e_dj = std::abs(*half.at(x, y) - double(*dj.at(x, y)));
                worst = std::max(worst, e);
                worst_dj = std::max(worst_dj, e_dj);
                sum += e;
                sum_dj += e_dj;
            }
        // Loosely: the 4x4 transform is not djpeg's, and busy blocks differ
        // by more than flat ones.
        EXPECT_LE(sum / (w * h), 5.0);
        EXPECT_LE(sum_dj / (w * h), 5.0);
        EXPECT_LE(worst, 24.0);
        EXPECT_LE(worst_dj, 24.0);
    }
}

// ---------------------------------------------------------------------------
// Good pictures that were shown wrong or refused.

// A grey picture whose one component claims sampling factors above 1: its
// scan is non-interleaved and its MCU one block (T.81 A.2.2), so it decodes
// exactly as with factors 1x1, and near djpeg.
TEST(ForeignFiles, GreySamplingFactorsAboveOne) {
    const std::string src = krvtest::made_jpeg(100, 75, "-grayscale");
    if (src.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    const Bytes plain = read_file(src);
    const std::vector<std::size_t> sof = segments(plain, 0xC0);
    ASSERT_EQ(sof.size(), 1u);
    const std::size_t factors = sof[0] + 11;
    ASSERT_EQ(plain[factors], 0x11);
    for (int hv : {0x22, 0x21, 0x12, 0x44, 0x13}) {
        SCOPED_TRACE(hv);
        Bytes b = plain;
        b[factors] = static_cast<std::uint8_t>(hv);
        const std::string path = krvtest::write_temp(b, "grey-factors.jpg");
        for (int half : {0, 1}) {
            const Image ours = decode(path, 0, half), ref = decode(src, 0, half);
            ASSERT_EQ(ours.w, ref.w);
            ASSERT_EQ(ours.h, ref.h);
            EXPECT_EQ(ours.px, ref.px) << "half " << half;
        }
        const Image ours = decode(path, 0, 0), dj = krvtest::djpeg_ref(path, "-grayscale");
        ASSERT_EQ(ours.px.size(), dj.px.size());
        // Within what our transform differs from djpeg's for the plain file.
        int worst = 0;
        double sum = 0;
        for (std::size_t i = 0; i < ours.px.size(); ++i) {
            const int e = std::abs(ours.px[i] - dj.px[i]);
            worst = std::max(worst, e);
            sum += e;
        }
        EXPECT_LE(worst, 4);
        EXPECT_LE(sum / double(ours.px.size()), 1.0);
    }
}

// A restart marker after the last MCU of a scan, before EOI or the next scan,
// ends nothing and starts nothing: the picture is the one without it.
TEST(ForeignFiles, RestartMarkerAfterTheLastMcu) {
    struct Case {
        const char* what;
        Bytes with, without;
    };
    std::vector<Case> cases;
    auto before_eoi = [](Bytes b, int code) {
        b.insert(b.end() - 2, {0xFF, static_cast<std::uint8_t>(code)});
        return b;
    };
    for (const char* opts :
         {"-grayscale", "-grayscale -restart 1B", "-sample 2x2,1x1,1x1 -restart 2B",
          "-sample 2x1,1x1,1x1", "-progressive -sample 2x2,1x1,1x1 -restart 1B"}) {
        const std::string p = krvtest::made_jpeg(40, 24, opts);
        if (p.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        const Bytes b = read_file(p);
        cases.push_back({opts, before_eoi(b, 0xD0), b});
        cases.push_back({opts, before_eoi(b, 0xD7), b});
        cases.push_back({"two markers", before_eoi(before_eoi(b, 0xD0), 0xD1), b});
        cases.push_back(
            {"three markers", before_eoi(before_eoi(before_eoi(b, 0xD5), 0xD5), 0xD2), b});
    }
    {
        // Two scans of one block each: the marker stands between them.
        auto two_scans = [](bool rst) {
            JpegBuilder j;
            j.grey_headers(8, 8).raw(one_block());
            if (rst) j.marker(0xD3);
            BitWriter w;
            w.dc_block(5);
            return j.sos({{1, 0, 0}}).raw(w.finish()).eoi().out;
        };
        cases.push_back({"before the next scan", two_scans(true), two_scans(false)});
    }
    {
        // Once the picture is complete a later scan decodes its first MCU
        // alone; the markers of its other intervals are passed over.
        auto with_second_scan = [](bool second) {
            JpegBuilder j;
            j.soi().dqt(0).dht_std().dri(1).sof0(16, 8, {{1, 1, 1, 0}}).sos({{1, 0, 0}});
            j.raw(one_block()).marker(0xD0).raw(one_block());
            if (second) {
                j.sos({{1, 0, 0}}).raw(one_block()).marker(0xD0).raw(one_block());
                j.marker(0xD1).marker(0xD2);
            }
            return j.eoi().out;
        };
        cases.push_back(
            {"a later scan's intervals", with_second_scan(true), with_second_scan(false)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = krvtest::write_temp(c.with, "rst-with.jpg");
        const std::string b = krvtest::write_temp(c.without, "rst-without.jpg");
        for (int half : {0, 1}) {
            const Image with = decode(a, 0, half);
            ASSERT_GT(with.w, 0) << krvtest::last().screwy_msg;
            EXPECT_EQ(with.px, decode(b, 0, half).px);
        }
    }
}

// A DNL segment behind the first scan that gives the frame's own height, as
// some cameras write it, changes nothing: the picture is the one without it.
TEST(ForeignFiles, NumberOfLinesThatRepeatsTheHeight) {
    auto dnl = [](int lines) { return JpegBuilder().marker(0xDC).len16(4).len16(lines).out; };
    // b with `what` put behind the data of its first scan: before the
    // marker that ends it, other than a restart marker.
    auto behind_first_scan = [](Bytes b, const Bytes& what) {
        std::size_t at = 0;
        while (b[at] != 0xFF || b[at + 1] != 0xDA)
            ++at;
        at += 2 + (b[at + 2] << 8 | b[at + 3]);
        while (b[at] != 0xFF || b[at + 1] == 0 || (b[at + 1] >= 0xD0 && b[at + 1] <= 0xD7))
            ++at;
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), what.begin(), what.end());
        return b;
    };
    const struct {
        const char* opts;
        int w, h;
    } files[] = {{"-grayscale", 40, 24},
                 {"-sample 2x2,1x1,1x1 -restart 1B", 40, 33},
                 {"-sample 2x1,1x1,1x1 -restart 1", 24, 17},
                 {"-progressive -sample 2x2,1x1,1x1", 40, 24},
                 {"-progressive -grayscale -restart 1B", 24, 17}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.opts);
        const std::string p = krvtest::made_jpeg(f.w, f.h, f.opts);
        if (p.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        const Bytes b = read_file(p);
        Bytes behind_markers = dnl(f.h);
        behind_markers.insert(behind_markers.begin(), {0xFF, 0xD0, 0xFF, 0xD1});
        for (const Bytes& with :
             {behind_first_scan(b, dnl(f.h)), behind_first_scan(b, behind_markers)}) {
            const std::string a = krvtest::write_temp(with, "dnl-with.jpg");
            for (int gray : {0, 1})
                for (int half : {0, 1}) {
                    const Image ours = decode(a, gray, half);
                    ASSERT_GT(ours.w, 0) << krvtest::last().screwy_msg;
                    EXPECT_EQ(ours.px, decode(p, gray, half).px) << gray << half;
                }
        }
    }
}

// Motion-JPEG frames carry no DHT segment and rely on the example tables of
// T.81 Annex K.3, which cjpeg writes for its default quality: without its
// DHT segments such a file decodes to exactly the same picture.
TEST(ForeignFiles, NoHuffmanTablesUseTheExampleTables) {
    for (const char* opts : {"-grayscale", "-sample 2x2,1x1,1x1", "-sample 2x1,1x1,1x1",
                             "-sample 1x1,1x1,1x1 -restart 1B"}) {
        SCOPED_TRACE(opts);
        const std::string p = krvtest::made_jpeg(48, 40, opts);
        if (p.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        Bytes b = read_file(p);
        const std::vector<std::size_t> dht = segments(b, 0xC4);
        ASSERT_FALSE(dht.empty());
        for (auto it = dht.rbegin(); it != dht.rend(); ++it) {
            const std::size_t len = 2 + (b[*it + 2] << 8 | b[*it + 3]);
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(*it),
                    b.begin() + static_cast<std::ptrdiff_t>(*it + len));
        }
        ASSERT_TRUE(segments(b, 0xC4).empty());
        const std::string stripped = krvtest::write_temp(b, "no-dht.jpg");
        for (const char* o : {"--full", "--half", "--gray --full"}) {
            const Outcome ours = decode_fresh(stripped, o);
            const Outcome ref = decode_fresh(p, o);
            EXPECT_EQ(ours.rc, 0) << ours.err;
            ASSERT_FALSE(ref.bmp.empty());
            EXPECT_TRUE(ours.bmp == ref.bmp) << o;
        }
    }
}

} // namespace

// Three components coded as R, G and B: an Adobe segment with transform 0,
// or, without it and without JFIF, the component identifiers 'R', 'G', 'B'.
// Shown through the same palette and dither straight from R, G and B (near
// djpeg over each dither cell), and in grey as the BT.601 luminance.
TEST(ForeignFiles, RgbFramesShowTheirColours) {
    const std::string src = krvtest::made_jpeg(96, 64, "-rgb -quality 95");
    if (src.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    const Bytes adobe = read_file(src);
    Bytes ids = adobe;
    const std::vector<std::size_t> app14 = segments(adobe, 0xEE);
    ASSERT_EQ(app14.size(), 1u);
    ids.erase(ids.begin() + static_cast<long>(app14[0]),
              ids.begin() + static_cast<long>(app14[0] + 2 +
                                              (adobe[app14[0] + 2] << 8 | adobe[app14[0] + 3])));
    for (const Bytes* b : {static_cast<const Bytes*>(&adobe), static_cast<const Bytes*>(&ids)}) {
        SCOPED_TRACE(b == &adobe ? "Adobe transform 0" : "identifiers R, G, B");
        const std::string path = krvtest::write_temp(*b, "rgb.jpg");
        const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), 0, 0);
        ASSERT_NE(h, 0u) << krvtest::last().screwy_msg;
        const Image ours = krvtest::dib_rgb(h);
        win::GlobalFree(h);
        const Image dj = krvtest::djpeg_ref(path, "");
        ASSERT_EQ(ours.w, dj.w);
        // Over each 8x8 dither cell, as near as the YCbCr path of the same
        // picture comes (mean 6, worst 26 levels for this crop).
        double worst = 0, sum = 0;
        int cells = 0;
        for (int y = 0; y + 8 <= ours.h; y += 8)
            for (int x = 0; x + 8 <= ours.w; x += 8)
                for (int c = 0; c < 3; ++c) {
                    const double e = std::abs(krvtest::cell_mean(ours, x, y, 8, c) -
                                              krvtest::cell_mean(dj, x, y, 8, c));
                    worst = std::max(worst, e);
                    sum += e;
                    ++cells;
                }
        EXPECT_LE(sum / cells, 8.0);
        EXPECT_LE(worst, 32.0);
        const Image grey = decode(path, 1, 0), dj_grey = krvtest::djpeg_ref(path, "-grayscale");
        ASSERT_EQ(grey.px.size(), dj_grey.px.size());
        int grey_worst = 0;
        double grey_sum = 0;
        for (std::size_t i = 0; i < grey.px.size(); ++i) {
            grey_worst = std::max(grey_worst, std::abs(grey.px[i] - dj_grey.px[i]));
            grey_sum += std::abs(grey.px[i] - dj_grey.px[i]);
        }
        EXPECT_LE(grey_worst, 6);
        EXPECT_LE(grey_sum / double(grey.px.size()), 1.0);
    }
}

// The grey of an R, G, B frame is (77 R + 150 G + 29 B + 128) >> 8, byte for
// byte: flat pictures whose sum lands on the rounding point (the +128 makes
// a whole step) and beside it, at full and half size, the same as djpeg's
// own luminance where djpeg is there.  DC-only blocks of table 0 (every
// entry 16): a difference d gives the sample 128 + 2d.
TEST(ForeignFiles, RgbGreyAtTheRoundingPoint) {
    const struct {
        int r, g, b, grey;
    } cases[] = {
        {64, 64, 192, 79},   // 20096 + 128 = 79 * 256
        {0, 0, 128, 15},     // 3712 + 128 = 15 * 256
        {64, 64, 190, 78},   // 20038 + 128 = 78 * 256 + 198
        {100, 150, 50, 124}, // 31650 + 128 = 124 * 256 + 34
        {254, 254, 254, 254},
    };
    for (const auto& c : cases) {
        const std::string at =
            std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        JpegBuilder j;
        j.soi().dqt(0).dht_std();
        j.sof0(24, 16, {{'R', 1, 1, 0}, {'G', 1, 1, 0}, {'B', 1, 1, 0}});
        j.sos({{'R', 0, 0}, {'G', 0, 0}, {'B', 0, 0}});
        BitWriter w;
        for (int mcu = 0; mcu < 6; ++mcu)
            for (int v : {c.r, c.g, c.b})
                w.dc_block(mcu == 0 ? (v - 128) / 2 : 0);
        j.raw(w.finish()).eoi();
        const std::string path = krvtest::write_temp(j.out, "flat-rgb.jpg");
        for (int half : {0, 1}) {
            const Image grey = decode(path, 1, half);
            ASSERT_EQ(grey.px.size(), half ? 12u * 8u : 24u * 16u) << at;
            for (std::size_t i = 0; i < grey.px.size(); ++i)
                ASSERT_EQ(grey.px[i], c.grey) << at << " half " << half << " pixel " << i;
        }
        if (!krvtest::have_jpeg_tools()) continue;
        const Image dj = krvtest::djpeg_ref(path, "-grayscale");
        ASSERT_FALSE(dj.px.empty()) << at;
        EXPECT_EQ(dj.px[0], c.grey) << at << ": djpeg";
    }
}

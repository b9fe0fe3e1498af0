// Every way a file can fail, from small crafted files, with the exact text.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/message_forms.h"

namespace {

using krvtest::BitWriter;
using krvtest::Bytes;
using krvtest::JpegBuilder;

// Grey 8x8 picture, one DC-only block.
Bytes one_block() {
    // These are bare entropy-coded bytes with no headers; callers place them behind grey_headers()
    // or an SOS and add the EOI themselves where a case needs one.
    BitWriter w;
    w.dc_only_block();
    return w.finish();
}

// The message of form f for the file name, and the marker codes a and b
// where the form has them.
std::string fmt(const char* f, const std::string& name, int a = 0, int b = 0) {
    char buf[512];
    // One call serves all forms: the arguments go in the fixed order name, a, b, and printf
    // ignores those a form has no conversion for. A form that took them in another order would not
    // work here.
    std::snprintf(buf, sizeof buf, f, name.c_str(), a, b);
    return buf;
}

struct Case {
    const char* what;
    Bytes file;
    const char* form; // one of krvtest::kMessageForms
    // For a form with one code it is a. The restart form takes two: a is the marker that was due
    // and b the one found, as in 0xd0 and 0xd2 below.
    int a = 0, b = 0; // its marker codes
};

// The instantiated cases run as suite Decoder/Messages; the plain TESTs named Messages below form
// a suite of their own and do not use this class or its parameter.
class Messages : public ::testing::TestWithParam<Case> {};

TEST_P(Messages, FailsWithExactText) {
    const Case& c = GetParam();
    const std::string path = krvtest::write_temp(c.file);
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), 0, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(krvtest::last().screwy, -1);
    EXPECT_EQ(std::string(krvtest::last().screwy_msg), fmt(c.form, path, c.a, c.b)) << c.what;
    EXPECT_EQ(win::memtest::live_global_blocks(), 0u) << "a failed decode keeps no DIB";
}

Bytes bytes(std::initializer_list<int> b) {
    return JpegBuilder().raw(b).out;
}

using krvtest::kCodeForm, krvtest::kEofForm, krvtest::kFormatForm, krvtest::kMarkerForm,
    krvtest::kMemForm, krvtest::kNotJpegForm, krvtest::kRstForm, krvtest::kScanForm,
    krvtest::kTableForm;

std::vector<Case> cases() {
    std::vector<Case> v;
    v.push_back({"empty file", {}, kNotJpegForm});
    v.push_back({"starts with EOI", bytes({0xFF, 0xD9}), kNotJpegForm});
    v.push_back({"no marker at all", bytes({1, 2, 3}), kNotJpegForm});
    v.push_back({"EOI before any frame", JpegBuilder().soi().dqt(0).eoi().out, kNotJpegForm});
    // Frames that stay refused: extended and progressive frames of 12-bit
    // samples, lossless and hierarchical ones.
    auto twelve_bit = [](int code) {
        Bytes b = JpegBuilder().soi().dqt(0).dht_std().sof0(8, 8, {{1, 1, 1, 0}}, code).out;
        b[b.size() - 9] = 12; // P: the frame header's fifth byte from its marker
        return b;
    };
    v.push_back({"12-bit extended frame", twelve_bit(0xC1), kMarkerForm, 0xc1});
    v.push_back({"12-bit progressive frame", twelve_bit(0xC2), kMarkerForm, 0xc2});
    v.push_back({"lossless frame",
                 JpegBuilder().soi().dqt(0).dht_std().sof0(8, 8, {{1, 1, 1, 0}}, 0xC3).out,
                 kMarkerForm, 0xc3});
    v.push_back(
        {"hierarchical frame", JpegBuilder().soi().marker(0xDE).len16(11).out, kMarkerForm, 0xde});
    v.push_back({"arithmetic frame", JpegBuilder().soi().sof0(8, 8, {{1, 1, 1, 0}}, 0xC9).out,
                 kMarkerForm, 0xc9});
    v.push_back({"DNL between segments", JpegBuilder().soi().marker(0xDC).len16(4).len16(8).out,
                 kMarkerForm, 0xdc});
    v.push_back({"code below 0x10 written with a space", JpegBuilder().soi().marker(0x05).out,
                 kMarkerForm, 0x05});
    v.push_back({"0xC8 inside the frame",
                 JpegBuilder().soi().dqt(0).dht_std().sof0(8, 8, {{1, 1, 1, 0}}).marker(0xC8).out,
                 kMarkerForm, 0xc8});
    v.push_back({"second SOF0 inside the frame",
                 JpegBuilder()
                     .soi()
                     .dqt(0)
                     .dht_std()
                     .sof0(8, 8, {{1, 1, 1, 0}})
                     .sof0(8, 8, {{1, 1, 1, 0}})
                     .out,
                 kMarkerForm, 0xc0});
    v.push_back({"ends between two segments", JpegBuilder().soi().dqt(0).out, kEofForm});
    v.push_back({"ends inside a segment",
                 JpegBuilder().soi().marker(0xDB).len16(67).raw({0, 1}).out, kEofForm});
    v.push_back({"ends inside the scan data",
                 JpegBuilder().grey_headers(64, 64).raw(one_block()).out, kEofForm});
    v.push_back(
        {"ends before the EOI", JpegBuilder().grey_headers(8, 8).raw(one_block()).out, kEofForm});
    {
        BitWriter w;
        w.put(0b00, 2); // the DC difference, then EOI where the AC codes should be
        Bytes b = JpegBuilder().grey_headers(8, 8).raw({0x3F, 0xFF, 0xD9}).out;
        v.push_back({"marker inside the scan data", b, kMarkerForm, 0xd9});
    }
    {
        // Ri = 1 over two blocks, but RST2 stands where RST0 belongs.
        Bytes b = JpegBuilder()
                      .soi()
                      .dqt(0)
                      .dht_std()
                      .dri(1)
                      .sof0(16, 8, {{1, 1, 1, 0}})
                      .sos({{1, 0, 0}})
                      .raw(one_block())
                      .marker(0xD2)
                      .raw(one_block())
                      .eoi()
                      .out;
        v.push_back({"wrong restart marker", b, kRstForm, 0xd0, 0xd2});
    }
    auto frame = [](std::initializer_list<krvtest::Comp> comps) {
        return JpegBuilder().soi().dqt(0).dht_std().sof0(16, 16, comps).out;
    };
    v.push_back({"two components", frame({{1, 1, 1, 0}, {2, 1, 1, 0}}), kFormatForm});
    v.push_back({"no component", frame({}), kFormatForm});
    v.push_back({"chroma sampled more densely", frame({{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 2, 2, 0}}),
                 kFormatForm});
    v.push_back({"five components",
                 frame({{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}),
                 kFormatForm});
    v.push_back(
        {"sampling factor 0", frame({{1, 0, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}), kFormatForm});
    v.push_back({"quantisation table 4", frame({{1, 1, 1, 4}}), kFormatForm});
    auto scan = [](std::initializer_list<krvtest::ScanComp> comps) {
        return JpegBuilder()
            .soi()
            .dqt(0)
            .dht_std()
            .sof0(16, 16, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}})
            .sos(comps)
            .out;
    };
    v.push_back({"selector names no component", scan({{4, 0, 0}}), kScanForm});
    v.push_back({"selector given twice", scan({{1, 0, 0}, {1, 0, 0}, {2, 0, 0}}), kScanForm});
    // Three blocks of 4:4:4, as many as the MCU holds: only the order of
    // the selectors refuses it.
    v.push_back({"selector given twice, the blocks within the MCU",
                 JpegBuilder()
                     .soi()
                     .dqt(0)
                     .dht_std()
                     .sof0(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}})
                     .sos({{1, 0, 0}, {1, 0, 0}, {2, 0, 0}})
                     .out,
                 kScanForm});
    v.push_back({"five selectors", scan({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, {2, 0, 0}}),
                 kScanForm});
    v.push_back({"no selector", scan({}), kScanForm});
    v.push_back(
        {"AC destination past the slots", scan({{1, 0, 4}, {2, 0, 0}, {3, 0, 0}}), kScanForm});
    v.push_back({"DQT destination 4", JpegBuilder().soi().dqt(4).out, kTableForm});
    {
        Bytes b = JpegBuilder().soi().marker(0xC4).len16(2 + 17 + 1).raw({0x14}).out;
        for (int i = 0; i < 16; ++i)
            b.push_back(i == 0 ? 1 : 0);
        b.push_back(0);
        v.push_back({"DHT class and destination 0x14", b, kTableForm});
    }
    {
        // DC and AC tables with one code each, "0": the bits 1111... match
        // nothing within 16 bits.
        JpegBuilder j;
        j.soi().dqt(0);
        for (int dest : {0x01, 0x11}) {
            j.marker(0xC4).len16(2 + 17 + 1).raw({dest});
            for (int i = 0; i < 16; ++i)
                j.raw({i == 0 ? 1 : 0});
            j.raw({0});
        }
        j.sof0(8, 8, {{1, 1, 1, 0}}).sos({{1, 1, 1}});
        j.raw({0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}).eoi();
        v.push_back({"bit string matching no code", j.out, kCodeForm});
    }
    {
        Bytes b = JpegBuilder().soi().marker(0xC4).len16(2 + 17).raw({0x00}).out;
        for (int i = 0; i < 16; ++i)
            b.push_back(0);
        v.push_back({"Huffman table without values", b, kMemForm});
    }
    v.push_back({"comment length 0", JpegBuilder().soi().marker(0xFE).len16(0).out, kMemForm});
    v.push_back({"comment length 1", JpegBuilder().soi().marker(0xFE).len16(1).out, kMemForm});
    v.push_back({"APP0 length 0 skips past the end", JpegBuilder().soi().marker(0xE0).len16(0).out,
                 kEofForm});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Decoder, Messages, ::testing::ValuesIn(cases()));

// Every message form a file's content can give is the expected message of
// some case above.  This says nothing of the checks: a check that no case
// reaches leaves it passing as long as another check gives the same form,
// so each check has a case of its own above.
TEST(Messages, EveryFormIsExpectedBySomeCase) {
    std::set<std::string> reached;
    for (const Case& c : cases())
        reached.insert(c.form);
    for (const char* form : krvtest::kMessageForms)
        EXPECT_EQ(reached.count(form), 1u) << form;
}

// Tables persist for the life of the process, so a slot or a quantisation
// table that no file has defined is seen in a fresh one: wkrv-decode's.
TEST(Messages, UndefinedTableInAFreshProcess) {
    // A progressive frame's DC scan, its one block's difference 0 (T.81
    // G.1.2.1), whose component selects quantisation table 1.
    BitWriter w;
    w.put(0b00, 2);
    const Bytes dc_scan = w.finish();
    const struct {
        const char* what;
        Bytes file;
        const char* form;
    } cases[] = {
        {"Huffman slot",
         JpegBuilder()
             .soi()
             .dqt(0)
             .dht_std()
             .sof0(16, 16, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}})
             .sos({{1, 3, 0}, {2, 0, 0}, {3, 0, 0}})
             .out,
         kScanForm},
        {"quantisation table of a progressive frame",
         JpegBuilder()
             .soi()
             .dqt(0)
             .dht_std()
             .sof0(8, 8, {{1, 1, 1, 1}}, 0xC2)
             .marker(0xDA)
             .len16(8)
             .raw({1, 1, 0x00, 0, 0, 0})
             .raw(dc_scan)
             .eoi()
             .out,
         kTableForm},
    };
    for (const auto& c : cases) {
        const std::string path = krvtest::write_temp(c.file, "undefined.jpg");
        const std::string err =
            krvtest::run_output(std::string(WKRV_DECODE) + " '" + path + "' /dev/null 2>&1");
        EXPECT_EQ(err, fmt(c.form, path)) << c.what;
    }
}

TEST(Messages, MissingFile) {
    const std::string path = krvtest::write_temp({}, "x") + ".does-not-exist";
    EXPECT_EQ(krv::djpeg(krvtest::decoder(), path.c_str(), 0, 0), 0);
    EXPECT_EQ(std::string(krvtest::last().screwy_msg), "Can't open " + path + "...\n");
    EXPECT_EQ(krv::djpeg(krvtest::decoder(), "", 0, -1), 0);
    EXPECT_EQ(std::string(krvtest::last().screwy_msg), "Can't open ...\n");
}

TEST(Messages, LongFileNameIsShortenedFromTheLeft) {
    // The message keeps its own words; the name loses its start, marked "...".
    const std::string dir(120, 'd');
    const std::string name = "/nonexistent/" + dir + "/tail-of-the-name.jpg";
    EXPECT_EQ(krv::djpeg(krvtest::decoder(), name.c_str(), 0, 0), 0);
    const std::string msg = krvtest::last().screwy_msg;
    EXPECT_EQ(msg.size(), 79u);
    EXPECT_EQ(msg.substr(0, 14), "Can't open ...");
    EXPECT_EQ(msg.substr(msg.size() - 24), "tail-of-the-name.jpg...\n");

    // A message that fits is unchanged.
    const std::string shortname = "/nonexistent/a.jpg";
    krv::djpeg(krvtest::decoder(), shortname.c_str(), 0, 0);
    EXPECT_EQ(std::string(krvtest::last().screwy_msg), "Can't open /nonexistent/a.jpg...\n");
}

TEST(Messages, SuccessKeepsThePreviousMessage) {
    krv::djpeg(krvtest::decoder(), "/nonexistent/first.jpg", 0, 0);
    BitWriter w;
    w.dc_only_block();
    const std::string good =
        krvtest::write_temp(JpegBuilder().grey_headers(8, 8).raw(w.finish()).eoi().out, "good.jpg");
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), good.c_str(), 0, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(krvtest::last().screwy, 0);
    EXPECT_EQ(std::string(krvtest::last().screwy_msg), "Can't open /nonexistent/first.jpg...\n");

    // A later failure does not touch the DIB the caller holds.
    const std::size_t before = win::GlobalSize(h);
    const std::string bad = krvtest::write_temp(JpegBuilder().grey_headers(64, 64).out, "bad.jpg");
    EXPECT_EQ(krv::djpeg(krvtest::decoder(), bad.c_str(), 0, 0), 0);
    EXPECT_EQ(win::GlobalSize(h), before);
    EXPECT_EQ(win::memtest::live_global_blocks(), 1u);
    win::GlobalFree(h);
}

} // namespace

// Whatever a file holds, a decode ends with a whole picture or with one of the
// decoder's messages, frees the DIB that a failed call made, and leaves the
// decoder's buffers a fixed set, resized and reused: truncated and damaged real
// photos, allocation failure at every allocation point, long runs of mixed
// decodes, and pictures at the limits of what the 16-bit positions address.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/message_forms.h"

namespace {

using krvtest::BitWriter;
using krvtest::Bytes;
using krvtest::Image;
using krvtest::JpegBuilder;

Bytes read_bytes(const std::string& path) {
    return krvtest::read_file(path);
}

// A lossless crop of a real photo, with the photo's own tables and layout.
std::string photo_crop(const std::string& photo, const std::string& geometry) {
    const std::string src = krvtest::photo(photo);
    if (src.empty() || !krvtest::have_jpeg_tools()) return {};
    std::string name = "crop-" + photo + "-" + geometry + ".jpg";
    for (char& c : name)
        if (c == '/' || c == '+') c = '_';
    const std::string out = krvtest::write_temp({}, name);
    const std::string cmd =
        "jpegtran -copy none -crop " + geometry + " '" + src + "' > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? out : std::string();
}

// Small real pictures in every layout, a few KB each.
struct Small {
    const char* what;
    std::string path;
};
std::vector<Small> small_photos() {
    return {
        {"411 photo crop", photo_crop("nature/RainDrops.jpg", "64x40+960+600")},
        {"422 photo crop", photo_crop("nature/Storm.jpg", "48x32+960+640")},
        {"444 photo crop", photo_crop("desktop/GreenTraditional.jpg", "40x32+950+600")},
        {"grey, restart every MCU", krvtest::made_jpeg(40, 24, "-grayscale -restart 1B")},
        {"progressive 411", krvtest::made_jpeg(48, 32, "-progressive")},
        {"progressive 422, restart every MCU",
         krvtest::made_jpeg(40, 24, "-progressive -sample 2x1,1x1,1x1 -restart 1B")},
    };
}

using krvtest::form_of;
const char* const kEof = krvtest::kEofForm;
const char* const kNotJpeg = krvtest::kNotJpegForm;
const char* const kMem = krvtest::kMemForm;

// A decode refused for its memory: no DIB, the message, and no block left.
void expect_out_of_memory(win::HGLOBAL h) {
    EXPECT_EQ(h, 0);
    EXPECT_STREQ(krvtest::last().screwy_msg, kMem);
    EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
    if (h) win::GlobalFree(h);
}

// The memory that the decoder holds between decodes.
struct Held {
    std::size_t global, local, bytes;
    bool operator==(const Held&) const = default;
};
Held held() {
    return {win::memtest::live_global_blocks(), win::memtest::live_local_blocks(),
            win::memtest::live_bytes()};
}
std::ostream& operator<<(std::ostream& o, const Held& h) {
    return o << h.global << " global, " << h.local << " local blocks, " << h.bytes << " bytes";
}

// One decode and what it left.  A DIB is checked against the picture size
// the decoder reports, then freed.
struct Outcome {
    bool dib = false;
    const char* form = nullptr; // on failure
    std::string msg;
    int w = 0, h = 0;
};

Outcome decode(const std::string& path, int gray, int half) {
    Outcome o;
    const win::HGLOBAL h =
        krv::djpeg(krvtest::decoder(), path.c_str(), static_cast<std::int8_t>(gray),
                   static_cast<std::int8_t>(half));
    if (h != 0) {
        o.dib = true;
        EXPECT_EQ(krvtest::last().screwy, 0);
        EXPECT_EQ(win::memtest::lock_count(h), 0) << "the DIB is unlocked when it is handed over";
        const auto* bi = static_cast<const win::BITMAPINFOHEADER*>(win::GlobalLock(h));
        o.w = bi->biWidth;
        o.h = bi->biHeight;
        EXPECT_EQ(o.w, krvtest::last().sW);
        EXPECT_EQ(o.h, krvtest::last().sH);
        EXPECT_EQ(win::GlobalSize(h), 40u + 1024u + ((o.w + 3u) & ~3u) * std::uint32_t(o.h));
        win::GlobalUnlock(h);
        win::GlobalFree(h);
    } else {
        o.msg = krvtest::last().screwy_msg;
        o.form = form_of(krvtest::last().screwy_msg, path);
        EXPECT_EQ(krvtest::last().screwy, -1);
        EXPECT_NE(o.form, nullptr) << "not one of the decoder's messages: " << o.msg;
        EXPECT_EQ(win::memtest::live_global_blocks(), 0u) << "a failed decode keeps its DIB";
    }
    return o;
}

// ---------------------------------------------------------------------------
// Truncated and damaged real photos

// Every prefix of a real photo: the empty file and a lone 0xFF are no JPEG,
// and every other cut ends with the end-of-file message wherever it falls
// (segment, length field, entropy-coded data, a stuffed byte, a restart
// marker), except inside a scan header: there the selectors that the file no
// longer holds read as 0, match no component, and the scan is called funny.
// Only the whole file decodes.
TEST(Robustness, EveryPrefixOfRealPhotosFailsCleanly) {
    const char* const kScan = krvtest::kScanForm;
    int decodes = 0;
    for (const Small& s : small_photos()) {
        if (s.path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        const Bytes whole = read_bytes(s.path);
        ASSERT_GT(whole.size(), 200u) << s.what;
        ASSERT_LT(whole.size(), 8000u) << s.what << ": keep the sweep small";
        // The scan headers: from each SOS marker to its last byte.
        std::vector<std::pair<std::size_t, std::size_t>> sos;
        for (std::size_t i = 0; i + 3 < whole.size(); ++i)
            if (whole[i] == 0xFF && whole[i + 1] == 0xDA)
                sos.emplace_back(i, i + 2 + (whole[i + 2] << 8 | whole[i + 3]));
        ASSERT_FALSE(sos.empty());
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            const std::string p =
                krvtest::write_temp(Bytes(whole.begin(), whole.begin() + n), "prefix.jpg");
            // Colour at full size, and grey at half size.
            for (int opt : {0, 1}) {
                const Outcome o = decode(p, opt, opt);
                ++decodes;
                if (n == whole.size()) {
                    EXPECT_TRUE(o.dib) << s.what << ": " << o.msg;
                    continue;
                }
                ASSERT_FALSE(o.dib) << s.what << ": a cut at " << n << " decoded";
                bool in_sos = false;
                for (auto [a, b] : sos)
                    in_sos |= n > a + 4 && n < b;
                if (n < 2)
                    EXPECT_EQ(o.form, kNotJpeg) << o.msg;
                else if (in_sos && o.form == kScan)
                    continue;
                else
                    ASSERT_EQ(o.form, kEof)
                        << s.what << ", cut at " << n << " of " << whole.size() << ": " << o.msg;
            }
        }
    }
    RecordProperty("decodes", decodes);
    std::printf("%d decodes of prefixes\n", decodes);
}

// Seeded damage to real photos: bytes replaced by random ones, bytes inserted
// (among them 0xFF, so that markers appear in the data), runs of bytes
// deleted.  Every decode ends with a checked DIB or a known message.
TEST(Robustness, DamagedRealPhotosEndWithPictureOrMessage) {
    const std::vector<Small> photos = small_photos();
    std::vector<Bytes> originals;
    for (const Small& s : photos) {
        if (s.path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        originals.push_back(read_bytes(s.path));
    }
    std::mt19937 rng(20240611);
    std::map<std::string, int> seen; // outcome -> count
    const int kRounds = 4000;
    for (int round = 0; round < kRounds; ++round) {
        Bytes b = originals[round % originals.size()];
        auto pos = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        auto byte = [&] {
            // A quarter of them 0xFF, the byte that starts markers and stuffing.
            return static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng() % 256);
        };
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0:
                b[pos(b.size())] = byte();
                break;
            case 1:
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos(b.size() + 1)), byte());
                break;
            default: {
                const std::size_t at = pos(b.size());
                const std::size_t n = std::min<std::size_t>(1 + rng() % 8, b.size() - at);
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
            }
        }
        const std::string p = krvtest::write_temp(b, "damaged.jpg");
        const Outcome o = decode(p, static_cast<int>(rng() % 2), static_cast<int>(rng() % 3) - 1);
        ++seen[o.dib ? "picture" : o.form ? o.form : "unknown"];
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round << " (seed 20240611)";
            break;
        }
    }
    std::string summary;
    for (const auto& [what, n] : seen)
        summary += std::to_string(n) + " x " + what + "; ";
    RecordProperty("outcomes", summary);
    std::printf("%d damaged decodes: %s\n", kRounds, summary.c_str());
    EXPECT_GT(seen["picture"], 0);
    EXPECT_GT(seen[kEof], 0);
}

// ---------------------------------------------------------------------------
// Allocation failure

// A file with a comment and 16-bit quantisation tables, so that every kind of
// buffer is asked for, in each layout.
struct AllocCase {
    const char* what;
    int w, h;
    const char* cjpeg;
};

const AllocCase kAllocCases[] = {
    {"grey", 24, 16, "-grayscale"},
    {"411", 32, 32, "-sample 2x2,1x1,1x1 -restart 1"},
    {"422", 32, 16, "-sample 2x1,1x1,1x1 -optimize"},
    {"444 16-bit tables", 16, 16, "-sample 1x1,1x1,1x1 -quality 4"},
    {"progressive 411", 32, 32, "-progressive -restart 1"},
};

std::string with_comment(const std::string& path) {
    if (path.empty()) return {};
    const std::string out = path.substr(0, path.size() - 4) + "-com.jpg";
    const std::string cmd = "wrjpgcom -comment 'a comment' '" + path + "' > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? out : std::string();
}

// fail_at(1), fail_at(2), ...: each allocation of the decode fails in turn,
// until a decode needs fewer allocations than the one that would fail.  Each
// failure gives the out-of-memory message and frees the DIB of that call; the
// next decode, with memory to spare, gives the same picture as before.
TEST(Robustness, EveryAllocationFailureIsClean) {
    for (const AllocCase& c : kAllocCases) {
        const std::string path = with_comment(krvtest::made_jpeg(c.w, c.h, c.cjpeg));
        if (path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        for (int gray : {0, 1}) {
            for (int half : {0, 1}) {
                SCOPED_TRACE(std::string(c.what) + (gray ? " grey" : " colour") +
                             (half ? " half" : " full"));
                win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), gray, half);
                ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
                const Image want = krvtest::dib_indices(h);
                win::GlobalFree(h);
                int points = 0;
                for (long n = 1;; ++n) {
                    const long before = win::memtest::allocations();
                    win::memtest::fail_at(n);
                    h = krv::djpeg(krvtest::decoder(), path.c_str(), gray, half);
                    const bool reached = win::memtest::allocations() - before >= n;
                    win::memtest::fail_at(0);
                    if (!reached) {
                        EXPECT_NE(h, 0)
                            << "no allocation failed, yet: " << krvtest::last().screwy_msg;
                        if (h) win::GlobalFree(h);
                        break;
                    }
                    ++points;
                    ASSERT_EQ(h, 0) << "allocation " << n << " failed and the decode succeeded";
                    EXPECT_STREQ(krvtest::last().screwy_msg, kMem) << "allocation " << n;
                    EXPECT_EQ(win::memtest::live_global_blocks(), 0u) << "allocation " << n;
                    h = krv::djpeg(krvtest::decoder(), path.c_str(), gray, half);
                    ASSERT_NE(h, 0)
                        << "after allocation " << n << ": " << krvtest::last().screwy_msg;
                    const Image again = krvtest::dib_indices(h);
                    win::GlobalFree(h);
                    ASSERT_EQ(again.px, want.px) << "after allocation " << n;
                    ASSERT_LT(n, 200) << "the allocations never end";
                }
                // Input buffer, comment, MCU buffer, DIB and three blocks for
                // each Huffman table.
                EXPECT_GE(points, 4 + 3 * 2);
                std::printf("%s %s %s: %d allocation points\n", c.what, gray ? "grey" : "colour",
                            half ? "half" : "full", points);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Many decodes in one process

// A grey frame with the Annex K tables whose blocks are all DC-only, with the
// given sides; `blocks` blocks of data (fewer than the frame needs gives a
// file that ends early).
Bytes dc_only_frame(int w, int h, std::initializer_list<krvtest::Comp> comps, long blocks) {
    JpegBuilder j;
    j.soi().dqt(0, 16).dht_std().sof0(w, h, comps);
    if (comps.size() == 1) {
        j.sos({{1, 0, 0}});
    } else {
        j.sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    }
    BitWriter bw;
    for (long i = 0; i < blocks; ++i)
        bw.dc_only_block();
    return j.raw(bw.finish()).eoi().out;
}

const std::initializer_list<krvtest::Comp> kGrey = {{1, 1, 1, 0}};
const std::initializer_list<krvtest::Comp> k411 = {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};

// Good, bad and huge-dimension files, grey and colour, full and half size,
// decoded again and again.  The first round obtains the buffers (a comment
// buffer only from the first file with a comment on); from the second round
// on, the memory held between decodes is the same at each step of every round.
TEST(Robustness, MemoryStaysFlatOverManyMixedDecodes) {
    std::vector<std::string> files = {
        krvtest::made_jpeg(48, 32, "-sample 2x2,1x1,1x1"),
        krvtest::made_jpeg(40, 24, "-grayscale -restart 2"),
        with_comment(krvtest::made_jpeg(33, 17, "-sample 2x1,1x1,1x1 -optimize")),
        krvtest::made_jpeg(16, 16, "-sample 1x1,1x1,1x1 -quality 4"),
    };
    for (const std::string& f : files)
        if (f.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    // Damaged: cut short, and a byte of the data made a marker.
    Bytes cut = read_bytes(files[0]);
    cut.resize(cut.size() * 2 / 3);
    files.push_back(krvtest::write_temp(cut, "cut.jpg"));
    Bytes marked = read_bytes(files[1]);
    marked[marked.size() - 40] = 0xFF;
    marked[marked.size() - 39] = 0xC4;
    files.push_back(krvtest::write_temp(marked, "marked.jpg"));
    // Huge sides with almost no data: addressable ones that end early, and
    // ones beyond what the positions address.
    files.push_back(krvtest::write_temp(dc_only_frame(30000, 30000, kGrey, 8), "g30000.jpg"));
    files.push_back(krvtest::write_temp(dc_only_frame(65535, 65535, kGrey, 8), "g65535.jpg"));
    files.push_back(krvtest::write_temp(dc_only_frame(30000, 8, k411, 30), "c30000.jpg"));
    files.push_back(krvtest::write_temp(dc_only_frame(65535, 16, k411, 30), "c65535.jpg"));
    files.push_back(krvtest::write_temp({}, "empty.jpg"));

    // No single block above 256 MiB: the 30000 x 30000 frame then fails for
    // want of memory at full size and gets its 225 MB DIB at half size.
    struct Limit {
        Limit() { win::memtest::set_limit(256u << 20); }
        ~Limit() { win::memtest::set_limit(0); }
    } limit;
    std::vector<Held> first;
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 6; ++round) {
        std::size_t step = 0;
        for (const std::string& f : files) {
            for (int gray : {0, 1}) {
                for (int half : {0, 1, -1}) {
                    const Outcome o = decode(f, gray, half);
                    if (round == 0) ++outcomes[o.dib ? "picture" : o.form ? o.form : "?"];
                    const Held now = held();
                    if (round == 1) {
                        first.push_back(now);
                    } else if (round > 1) {
                        ASSERT_EQ(now, first[step]) << "round " << round << ", " << f << " gray "
                                                    << gray << " half " << half;
                    }
                    ASSERT_EQ(now.global, 0u);
                    ASSERT_LE(now.local, 3u + 3u * 8u) << "the decoder's buffers are a fixed set";
                    ++step;
                }
            }
        }
    }
    EXPECT_EQ(outcomes["picture"], 4 * 6);
    EXPECT_GT(outcomes[kMem], 0);
    EXPECT_GT(outcomes[kEof], 0);
}

// ---------------------------------------------------------------------------
// Pictures at the limits

double mean_abs_diff_rows(const Image& a, const Image& b, int y0, int y1) {
    double s = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.w; ++x)
            s += std::abs(int(*a.at(x, y)) - int(*b.at(x, y)));
    return s / (double(a.w) * (y1 - y0));
}

// 6000 x 4000 in 4:4:4 holds 375 000 MCUs, more than 16 bits count: the photo
// decodes to its last line, which matches djpeg's as well as the first does.
TEST(Robustness, PictureOfMoreThan65535McusDecodesToTheLastLine) {
    const std::string src = krvtest::photo("desktop/GreenTraditional.jpg");
    if (src.empty() || !krvtest::have_jpeg_tools() || !krvtest::have_tool("convert"))
        GTEST_SKIP() << "needs libjpeg-turbo-progs, imagemagick and mate-backgrounds";
    const std::string path = krvtest::write_temp({}, "big-444.jpg");
    const std::string cmd = "convert '" + src + "' -resize '6000x4000!' ppm:- | cjpeg -sample " +
                            "1x1,1x1,1x1 -quality 60 > '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), path.c_str(), 1, 0);
    ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
    EXPECT_EQ(krvtest::last().n_mcu, 750u * 500u);
    const Image ours = krvtest::dib_indices(h);
    win::GlobalFree(h);
    ASSERT_EQ(ours.w, 6000);
    ASSERT_EQ(ours.h, 4000);
    const Image ref = krvtest::djpeg_ref(path, "-grayscale");
    ASSERT_EQ(ref.h, 4000);
    // A picture cut short would leave zeros at the bottom (the DIB starts zero).
    EXPECT_LT(mean_abs_diff_rows(ours, ref, 0, 8), 2.0) << "top MCU row";
    EXPECT_LT(mean_abs_diff_rows(ours, ref, 3992, 4000), 2.0) << "bottom MCU row";
    EXPECT_LT(mean_abs_diff_rows(ours, ref, 1996, 2004), 2.0) << "middle MCU row";
}

// Output sides up to what the 16-bit positions address decode completely
// (every block DC-only, one level throughout, so the last column and line are
// checked exactly); beyond, the frame fails with the out-of-memory message and
// leaves nothing behind.
TEST(Robustness, SidesAtTheLimitOfThePositions) {
    struct Case {
        int w, h, half;
        bool decodes;
    };
    const Case cases[] = {
        {32752, 8, 0, true},  {8, 32752, 0, true},  {32753, 8, 0, false},
        {32767, 8, 0, false}, {40000, 8, 0, false}, {40000, 8, 1, true},
        {65504, 8, 1, true},  {65535, 8, 1, false}, {8, 65535, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.half ? " half" : ""));
        const long blocks = long((c.w + 7) / 8) * ((c.h + 7) / 8);
        JpegBuilder j;
        j.grey_headers(c.w, c.h, 16);
        BitWriter bw;
        bw.dc_block(40); // level (40 * 16) >> 3 = 80 above mid-grey: 208
        for (long i = 1; i < blocks; ++i)
            bw.dc_only_block();
        const std::string p = krvtest::write_temp(j.raw(bw.finish()).eoi().out, "side.jpg");
        const win::HGLOBAL h =
            krv::djpeg(krvtest::decoder(), p.c_str(), 0, static_cast<std::int8_t>(c.half));
        if (!c.decodes) {
            expect_out_of_memory(h);
            continue;
        }
        ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
        const Image im = krvtest::dib_indices(h);
        win::GlobalFree(h);
        ASSERT_EQ(im.w, c.half ? c.w / 2 : c.w);
        ASSERT_EQ(im.h, c.half ? c.h / 2 : c.h);
        for (int y : {0, im.h - 1})
            for (int x : {0, im.w - 1})
                EXPECT_EQ(*im.at(x, y), 208) << x << "," << y;
    }
}

// WKRV_MAX_MEMORY=1 (MiB): a DIB larger than that, or a DIB and a
// coefficient buffer larger together, fail with the out-of-memory message and
// leave nothing; the same files at a size that fits decode as without it.
TEST(Robustness, MemoryLimitHoldsTheDibAndTheCoefficientBuffer) {
    struct Case {
        int w, h;
        const char* options;
        int half;
        bool fits;
    };
    const Case cases[] = {
        {1024, 1032, "-grayscale", 0, false}, // DIB 1 057 846 bytes
        {1024, 1016, "-grayscale", 0, true},  // DIB 1 041 462 bytes
        {1024, 1032, "-grayscale", 1, true},
        // DIB 410 678 bytes and 819 200 of coefficients.
        {640, 640, "-grayscale -progressive", 0, false},
        {640, 640, "-sample 2x2,1x1,1x1 -progressive", 0, false},
        // DIB 103 478 bytes and 256 000 of compact blocks.
        {640, 640, "-grayscale -progressive", 1, true},
    };
    struct Limit {
        Limit() { setenv("WKRV_MAX_MEMORY", "1", 1); }
        ~Limit() { unsetenv("WKRV_MAX_MEMORY"); }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.options +
                     (c.half ? " half" : ""));
        const std::string p = krvtest::made_jpeg(c.w, c.h, c.options);
        if (p.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        const win::HGLOBAL free =
            krv::djpeg(krvtest::decoder(), p.c_str(), 0, static_cast<std::int8_t>(c.half));
        ASSERT_NE(free, 0) << krvtest::last().screwy_msg;
        const Image want = krvtest::dib_indices(free);
        win::GlobalFree(free);
        win::HGLOBAL h;
        {
            const Limit limit;
            h = krv::djpeg(krvtest::decoder(), p.c_str(), 0, static_cast<std::int8_t>(c.half));
        }
        if (!c.fits) {
            expect_out_of_memory(h);
            continue;
        }
        ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
        EXPECT_EQ(krvtest::dib_indices(h).px, want.px);
        win::GlobalFree(h);
    }
}

// One-pixel sides in every layout: at full size the pixels match djpeg's;
// at half size a side of 1 stays 1, so no picture is left without pixels.
TEST(Robustness, OnePixelSidesDecode) {
    struct Case {
        int w, h;
    };
    const Case sizes[] = {{1, 1}, {1, 37}, {53, 1}, {2, 1}};
    const char* const layouts[] = {"-grayscale", "-sample 2x2,1x1,1x1", "-sample 2x1,1x1,1x1",
                                   "-sample 1x1,1x1,1x1"};
    for (const Case& s : sizes) {
        for (const char* l : layouts) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + l);
            const std::string p = krvtest::made_jpeg(s.w, s.h, l);
            if (p.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
            for (int gray : {0, 1}) {
                const Outcome full = decode(p, gray, 0);
                ASSERT_TRUE(full.dib) << full.msg;
                EXPECT_EQ(full.w, s.w);
                EXPECT_EQ(full.h, s.h);
                const Outcome half = decode(p, gray, 1);
                ASSERT_TRUE(half.dib) << half.msg;
                EXPECT_EQ(half.w, s.w > 1 ? s.w / 2 : 1);
                EXPECT_EQ(half.h, s.h > 1 ? s.h / 2 : 1);
            }
            const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 1, 0);
            ASSERT_NE(h, 0);
            const Image ours = krvtest::dib_indices(h);
            win::GlobalFree(h);
            const Image ref = krvtest::djpeg_ref(p, "-grayscale");
            ASSERT_EQ(ours.px.size(), ref.px.size());
            for (std::size_t i = 0; i < ours.px.size(); ++i)
                EXPECT_NEAR(ours.px[i], ref.px[i], 4) << "pixel " << i;
        }
    }
}

} // namespace

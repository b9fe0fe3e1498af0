// A scan decoded across threads must give the bytes of the reference kernels
// in one thread: through many windows and parts, in every layout and size,
// with and without restart intervals, and wherever the driver's reader takes
// the scan up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "decoder/jpg.h"
#include "decoder/parallel/span.h"
#include "decoder/parallel/windows.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krv::kernels::Set;

using krvtest::Decoded;

// The windows' limits of the decodes below: as a decode has them, unless a
// test sets them.
krv::Options g_limits;
void set_limits(std::size_t window_bytes = krv::span::kWindowBytes, std::uint32_t last_mcu = ~0u) {
    g_limits.window_bytes = window_bytes;
    g_limits.last_mcu = last_mcu;
}

Decoded decode(const std::string& path, Set set, int threads, int gray, int half) {
    krv::Options o = g_limits;
    o.kernels = krv::kernels::table(set);
    o.threads = threads;
    return krvtest::decode_with(o, path, gray, half);
}

class Spans : public ::testing::Test {
  protected:
    void TearDown() override { set_limits(); }
    // The fast sets this processor runs.
    static std::vector<Set> fast_sets() {
        std::vector<Set> v;
        for (Set s : krv::kernels::kAllSets)
            if (s != Set::reference && krv::kernels::can_run(s)) v.push_back(s);
        return v;
    }
};

// One thread; a few; as many as a part per core; more than the parts of a
// small window.
constexpr int kThreadCounts[] = {1, 2, 3, 5, 8, 15};

struct Source {
    int w, h;
    const char* cjpeg;
};
constexpr Source kSources[] = {
    {640, 480, ""},
    {640, 480, "-quality 100"},
    {632, 472, "-sample 2x1,1x1,1x1"},
    {600, 456, "-sample 1x1,1x1,1x1"},
    {640, 480, "-grayscale"},
    {640, 480, "-restart 1"},
    {616, 480, "-restart 3B -sample 2x1,1x1,1x1"},
};

TEST_F(Spans, ManyWindowsAndPartsMatchTheReference) {
    for (const Source& src : kSources) {
        const std::string path = krvtest::made_jpeg(src.w, src.h, src.cjpeg);
        if (path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        // Each size: the parts keep a block's coefficients, or at the reduced
        // sizes those of the corner their transform reads (at an eighth none).
        for (const auto& [gray, half] : {std::pair{0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}, {1, 1}}) {
            const Decoded want = decode(path, Set::reference, 1, gray, half);
            ASSERT_TRUE(want.message.empty()) << want.message;
            for (const std::size_t window : {std::size_t{3000}, std::size_t{40000}}) {
                set_limits(window);
                for (Set set : fast_sets())
                    for (int threads : kThreadCounts)
                        EXPECT_TRUE(decode(path, set, threads, gray, half) == want)
                            << src.cjpeg << " gray " << gray << " half " << half << " window "
                            << window << " " << krv::kernels::name(set) << " threads " << threads;
            }
        }
    }
}

// Whole photos through windows of the default size and smaller: while one
// window is decoded the next is parsed and the one after read, and every
// thread count gives the bytes of one.
TEST_F(Spans, WholePhotosMatchAtEveryThreadCount) {
    if (fast_sets().empty()) GTEST_SKIP() << "no fast kernel set runs here";
    for (const char* options : {"-quality 90", "-quality 90 -restart 1", "-restart 2B"}) {
        const std::string path = krvtest::made_jpeg(1920, 1200, options);
        if (path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        const Decoded want = decode(path, Set::reference, 1, 0, 0);
        ASSERT_TRUE(want.message.empty()) << want.message;
        for (const std::size_t window : {krv::span::kWindowBytes, std::size_t{100000}}) {
            set_limits(window);
            for (Set set : fast_sets())
                for (int threads : kThreadCounts)
                    EXPECT_TRUE(decode(path, set, threads, 0, 0) == want)
                        << options << " window " << window << " " << krv::kernels::name(set)
                        << " threads " << threads;
        }
    }
}

// The window after the one being parsed is read from before that one's end,
// and taken up at the byte that stands at a file offset: the byte found
// must be the one whose offset it is, wherever the stuffed 0xFF bytes lie,
// and an offset no byte stands at (the zero of a stuffed pair, one outside
// the window) finds none.
TEST(SpanWindow, FindsTheByteAtEachFileOffset) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes cases[] = {
        {1, 2, 3, 4, 5},
        {0xFF, 1, 2},
        {1, 2, 0xFF},
        {0xFF, 0xFF, 0xFF},
        {7, 0xFF, 0xFF, 9, 0xFF, 3, 3, 3, 0xFF},
    };
    for (const Bytes& unstuffed : cases) {
        Bytes data = unstuffed;
        krv::span::Window w;
        w.buf = data.data();
        w.size = data.size();
        w.file = 1000;
        std::vector<bool> stands(w.size + unstuffed.size() + 4, false);
        for (std::size_t at = 0; at < w.size; ++at) {
            const off_t f = w.file_of(at);
            stands[static_cast<std::size_t>(f - w.file)] = true;
            EXPECT_EQ(w.at_of(f), at) << "byte " << at;
        }
        EXPECT_EQ(w.at_of(w.file - 1), w.size);
        for (std::size_t k = 0; k < stands.size(); ++k) {
            if (!stands[k]) {
                EXPECT_EQ(w.at_of(w.file + static_cast<off_t>(k)), w.size) << "offset +" << k;
            }
        }
    }
}

// The code of AC symbol rs in Table K.5 (T.81 C.2: codes in order of
// length, counting up).
void put_ac(krvtest::BitWriter& bits, std::uint8_t rs) {
    std::uint32_t code = 0;
    int v = 0;
    for (int len = 1; len <= 16; ++len, code <<= 1)
        for (int i = 0; i < krvtest::kAcCounts[len - 1]; ++i, ++code, ++v)
            if (krvtest::kAcValues[v] == rs) return bits.put(code, len);
}

// A grey picture with many MCU starts inside stuffed 0xFF bytes: every block
// ends with the one value bit of a coefficient at position 63 (three runs of
// sixteen zeros, then fourteen more), and most begin with the nine-bit DC
// code of size 11, eight of them ones; DC differences of three lengths put
// the starts at every bit of the bytes.
std::string stuffed_picture() {
    krvtest::BitWriter bits;
    unsigned r = 1;
    for (int b = 0; b < 16 * 8; ++b) {
        r = r * 1103515245u + 12345u;
        const int pick = static_cast<int>((r >> 16) % 4);
        bits.put_dc(pick == 0 ? 0 : pick == 1 ? 5 : (b % 2 ? 2047 : -2047));
        for (int z = 0; z < 3; ++z)
            put_ac(bits, 0xF0);
        put_ac(bits, 0xE1);
        bits.put(1, 1);
    }
    return krvtest::write_temp(
        krvtest::JpegBuilder().grey_headers(128, 64, 1).raw(bits.finish()).eoi().out, "ff.jpg");
}

// The driver's reader takes the scan up after every MCU (or interval) in
// turn: inside a stuffed 0xFF byte, at any bit of a byte, after any
// restart marker.
TEST_F(Spans, TheDriverTakesUpAtAnyMcu) {
    if (fast_sets().empty()) GTEST_SKIP() << "no fast kernel set runs here";
    const Set set = fast_sets().back();
    const std::string paths[] = {stuffed_picture(),
                                 krvtest::made_jpeg(160, 96, "-quality 100 -sample 1x1,1x1,1x1"),
                                 krvtest::made_jpeg(160, 96, "-restart 1B")};
    for (const std::string& path : paths) {
        if (path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        const Decoded want = decode(path, Set::reference, 1, 0, 0);
        ASSERT_TRUE(want.message.empty()) << want.message;
        for (std::uint32_t last = 0; last < 20 * 12; ++last) {
            set_limits(1000, last);
            ASSERT_TRUE(decode(path, set, 3, 0, 0) == want) << path << " from MCU " << last;
        }
    }
}

// Damaged scans: the message, or the picture, of a decode in one thread.
TEST_F(Spans, DamagedScansGiveTheReferenceResult) {
    using Damage = void (*)(krvtest::Bytes&);
    const Damage damages[] = {
        // the third restart marker renumbered
        [](krvtest::Bytes& b) {
            for (std::size_t i = b.size() / 3; i + 1 < b.size(); ++i)
                if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7) {
                    b[i + 1] = static_cast<std::uint8_t>(0xD0 + (b[i + 1] + 3) % 8);
                    return;
                }
        },
        // bytes changed in the middle
        [](krvtest::Bytes& b) {
            for (std::size_t i = b.size() / 2; i < b.size() / 2 + 40; i += 7)
                b[i] = static_cast<std::uint8_t>(b[i] ^ 0x5A);
        },
        // a comment marker in the scan
        [](krvtest::Bytes& b) {
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(b.size() * 2 / 3), {0xFF, 0xFE});
        },
        // the scan cut short
        [](krvtest::Bytes& b) { b.resize(b.size() * 3 / 4); },
    };
    if (fast_sets().empty()) GTEST_SKIP() << "no fast kernel set runs here";
    for (const char* options : {"", "-restart 1", "-restart 2B -sample 1x1,1x1,1x1"}) {
        const std::string made = krvtest::made_jpeg(320, 240, options);
        if (made.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        int n = 0;
        for (Damage damage : damages) {
            krvtest::Bytes b = krvtest::read_file(made);
            damage(b);
            const std::string path = krvtest::write_temp(b, "damaged.jpg");
            for (const auto& [gray, half] : {std::pair{0, 0}, {0, 1}, {1, 0}, {0, 2}}) {
                const Decoded want = decode(path, Set::reference, 1, gray, half);
                for (const std::size_t window : {std::size_t{700}, std::size_t{2000}}) {
                    set_limits(window);
                    for (Set set : fast_sets())
                        for (int threads : kThreadCounts)
                            EXPECT_TRUE(decode(path, set, threads, gray, half) == want)
                                << options << " damage " << n << " gray " << gray << " half "
                                << half << " window " << window << " " << krv::kernels::name(set)
                                << " threads " << threads << ": " << want.message;
                }
                set_limits();
            }
            ++n;
        }
    }
}

// The rows a decode finishes are told top first, at any width (the widest
// picture the positions address among them), and also where a picture is
// made from the coefficient buffer; never the whole picture, whose last MCU
// row is the driver's.
TEST_F(Spans, FinishedRowsAreToldAtAnyWidth) {
    if (fast_sets().empty()) GTEST_SKIP() << "no fast kernel set runs here";
    krvtest::BitWriter bits;
    for (int i = 0; i < 4094 * 8; ++i)
        bits.dc_only_block();
    const std::string widest = krvtest::write_temp(
        krvtest::JpegBuilder().grey_headers(32752, 64).raw(bits.finish()).eoi().out, "wide.jpg");
    const std::string progressive = krvtest::made_jpeg(640, 640, "-progressive -grayscale");
    if (progressive.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    struct Told {
        std::vector<std::int32_t> rows;
        static void hook(void* self, win::HGLOBAL, std::int32_t first) {
            static_cast<Told*>(self)->rows.push_back(first);
        }
    };
    for (const std::string& path : {widest, progressive})
        for (int threads : {1, 3}) {
            SCOPED_TRACE(path + " threads " + std::to_string(threads));
            Told told;
            g_limits.rows_final = Told::hook;
            g_limits.rows_ctx = &told;
            const Decoded d = decode(path, fast_sets().back(), threads, 0, 0);
            g_limits.rows_final = nullptr;
            g_limits.rows_ctx = nullptr;
            ASSERT_TRUE(d.message.empty()) << d.message;
            ASSERT_FALSE(told.rows.empty());
            for (std::size_t i = 0; i < told.rows.size(); ++i) {
                EXPECT_GT(told.rows[i], 0);
                if (i > 0) {
                    EXPECT_LE(told.rows[i], told.rows[i - 1]);
                }
            }
        }
}

// Rows told final are final: at each telling, the picture's rows from the
// top down to the rows told are those of the finished picture, whatever the
// threads and windows (the next window's parse runs while they are told).
TEST_F(Spans, RowsToldFinalAreThoseOfThePicture) {
    if (fast_sets().empty()) GTEST_SKIP() << "no fast kernel set runs here";
    struct Case {
        int w, h;
        const char* cjpeg;
        std::size_t window;
    };
    const Case cases[] = {{1920, 1200, "-quality 90", krv::span::kWindowBytes},
                          {1920, 1200, "-quality 90", 100000},
                          {640, 480, "-restart 1", 3000},
                          {640, 480, "", 3000}};
    struct Told {
        std::vector<std::pair<std::int32_t, krvtest::Image>> at;
        static void hook(void* self, win::HGLOBAL dib, std::int32_t first) {
            if (first >= 0)
                static_cast<Told*>(self)->at.emplace_back(first, krvtest::dib_indices(dib));
        }
    };
    for (const Case& c : cases) {
        const std::string path = krvtest::made_jpeg(c.w, c.h, c.cjpeg);
        if (path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(std::string(c.cjpeg) + " window " + std::to_string(c.window) +
                         " threads " + std::to_string(threads));
            Told told;
            set_limits(c.window);
            g_limits.rows_final = Told::hook;
            g_limits.rows_ctx = &told;
            const Decoded d = decode(path, fast_sets().back(), threads, 0, 0);
            set_limits();
            g_limits.rows_final = nullptr;
            g_limits.rows_ctx = nullptr;
            ASSERT_TRUE(d.message.empty()) << d.message;
            ASSERT_FALSE(told.at.empty());
            for (const auto& [first, picture] : told.at) {
                // Stored rows from `first` up are the top rows, h - first of them.
                const std::size_t bytes = static_cast<std::size_t>(picture.h - first) *
                                          static_cast<std::size_t>(picture.w);
                ASSERT_LE(bytes, d.px.size());
                EXPECT_TRUE(std::equal(d.px.begin(),
                                       d.px.begin() + static_cast<std::ptrdiff_t>(bytes),
                                       picture.px.begin()))
                    << "rows from " << first;
            }
        }
    }
}

} // namespace

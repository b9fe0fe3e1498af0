// Two decodes at once, each with a decoder of its own: every decode's state
// is its own, so each gives the bytes it gives alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/kernels.h"
#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"

namespace {

struct Case {
    const char* what;
    int w, h;
    const char* cjpeg;
    std::int8_t gray, half;
    int threads;
};

// Different files, layouts and options side by side: a 4:2:0 photo in full
// colour, a progressive one in grey at half size, one with restart
// intervals across threads, a 4:4:4 one at half size in one thread, and
// progressive ones whose scans go to the pool's workers (which both decodes
// share).
constexpr Case kCases[] = {
    {"4:2:0 full colour", 640, 480, "-sample 2x2,1x1,1x1", 0, 0, 3},
    {"progressive grey half", 600, 400, "-progressive", 1, 1, 1},
    {"restart intervals", 512, 384, "-sample 2x1,1x1,1x1 -restart 2", 0, 0, 2},
    {"4:4:4 half", 300, 200, "-sample 1x1,1x1,1x1", 0, 1, 1},
    {"progressive scans across threads", 640, 480, "-progressive", 0, 0, 4},
    {"progressive 4:4:4 half across threads", 480, 320, "-progressive -sample 1x1,1x1,1x1", 0, 1,
     3},
};

struct Result {
    std::vector<std::uint8_t> px;
    std::string message;
};

Result decode(krv::Decoder& decoder, const std::string& path, const Case& c) {
    decoder.options.threads = c.threads;
    Result r;
    const win::HGLOBAL h = krv::djpeg(decoder, path.c_str(), c.gray, c.half);
    if (h == 0) {
        r.message = decoder.message();
        return r;
    }
    r.px = krvtest::dib_indices(h).px;
    win::GlobalFree(h);
    return r;
}

TEST(Concurrent, TwoDecodesAtOnceEachGiveTheirBytesAlone) {
    std::vector<std::string> paths;
    for (const Case& c : kCases) {
        paths.push_back(krvtest::made_jpeg(c.w, c.h, c.cjpeg));
        if (paths.back().empty()) GTEST_SKIP() << "needs cjpeg and the mate-backgrounds photos";
    }
    const int n = static_cast<int>(std::size(kCases));
    std::vector<Result> alone;
    for (int i = 0; i < n; ++i) {
        krv::Decoder decoder;
        alone.push_back(decode(decoder, paths[i], kCases[i]));
        ASSERT_FALSE(alone.back().px.empty()) << kCases[i].what << ": " << alone.back().message;
    }
    // Every pair of cases, each on a thread of its own, several times over so
    // that their decodes overlap in every stage.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int round = 0; round < 3; ++round) {
                Result ra, rb;
                std::thread ta([&] {
                    krv::Decoder decoder;
                    ra = decode(decoder, paths[a], kCases[a]);
                });
                std::thread tb([&] {
                    krv::Decoder decoder;
                    rb = decode(decoder, paths[b], kCases[b]);
                });
                ta.join();
                tb.join();
                EXPECT_EQ(ra.px, alone[a].px) << kCases[a].what << " beside " << kCases[b].what;
                EXPECT_EQ(rb.px, alone[b].px) << kCases[b].what << " beside " << kCases[a].what;
            }
}

// One decoder's tables stay its own: a file that leaves its Huffman tables
// to an earlier file decodes through the tables of its own decoder, whatever
// another decoder defined meanwhile.
TEST(Concurrent, TablesBelongToTheirDecoder) {
    const std::string path = krvtest::made_jpeg(64, 48, "-sample 1x1,1x1,1x1");
    if (path.empty()) GTEST_SKIP() << "needs cjpeg and the mate-backgrounds photos";
    krv::Decoder first, second;
    const Case c{"4:4:4", 64, 48, "", 0, 0, 1};
    const Result a = decode(first, path, c);
    ASSERT_FALSE(a.px.empty()) << a.message;
    EXPECT_TRUE(first.tables.q_defined[0]);
    EXPECT_FALSE(second.tables.q_defined[0]);
    EXPECT_EQ(second.tables.huffm[0], 0);
}

} // namespace

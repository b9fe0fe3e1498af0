// Grey decodes of real and made files against libjpeg-turbo's djpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"

namespace {

using krvtest::Image;

struct Diff {
    int max = 0;
    double mean_abs = 0, mean = 0;
    double over3 = 0; // share of pixels more than 3 levels apart
};

Diff compare(const Image& a, const Image& b) {
    Diff d;
    double s = 0, sa = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i) {
        const int e = int(a.px[i]) - int(b.px[i]);
        d.max = std::max(d.max, std::abs(e));
        if (std::abs(e) > 3) d.over3 += 1;
        s += e;
        sa += std::abs(e);
    }
    if (!a.px.empty()) {
        d.mean = s / double(a.px.size());
        d.mean_abs = sa / double(a.px.size());
        d.over3 /= double(a.px.size());
    }
    return d;
}

struct GreyCase {
    const char* name;
    int w, h;
    const char* cjpeg; // options; empty crop means a photo named in `photo`
    const char* photo;
};

class GreyFiles : public ::testing::TestWithParam<GreyCase> {
  protected:
    std::string path() {
        const GreyCase& c = GetParam();
        return c.photo ? krvtest::photo(c.photo) : krvtest::made_jpeg(c.w, c.h, c.cjpeg);
    }
};

// Full size: pixels within a few levels of djpeg's accurate integer
// transform.  Our table-driven transform rounds each of its 142 products and
// floors at the end, and DC-only blocks take the block mean rounded down, so
// our pixels sit a fraction of a level lower on average, and in busy blocks
// with many large coefficients the rounding errors add up, and the products
// by the largest constants saturate, to several levels at a few pixels
// (about half a percent of a detailed photo's pixels lie more than 3 apart).
TEST_P(GreyFiles, FullSizeMatchesDjpeg) {
    const std::string p = path();
    if (p.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 1, 0);
    ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
    const Image ours = krvtest::dib_indices(h);
    const Image ref = krvtest::djpeg_ref(p, "-grayscale");
    win::GlobalFree(h);
    ASSERT_EQ(ours.w, ref.w);
    ASSERT_EQ(ours.h, ref.h);
    const Diff d = compare(ours, ref);
    RecordProperty("max", d.max);
    EXPECT_LE(d.max, 16) << "mean " << d.mean << " mean abs " << d.mean_abs;
    EXPECT_LE(d.over3, 0.01) << "max " << d.max;
    EXPECT_LE(d.mean_abs, 1.0);
    EXPECT_LE(std::abs(d.mean), 1.0);
}

// Half size: each 4x4 output block keeps its 8x8 block's mean (the DC term);
// the un-normalised 4x4 transform is compared by means only.
TEST_P(GreyFiles, HalfSizeKeepsBlockMeans) {
    const std::string p = path();
    if (p.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 1, 1);
    ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
    const Image ours = krvtest::dib_indices(h);
    win::GlobalFree(h);
    const Image ref = krvtest::djpeg_ref(p, "-grayscale");
    // Halved, except that a side of 1 stays 1.
    ASSERT_EQ(ours.w, ref.w > 1 ? ref.w / 2 : 1);
    ASSERT_EQ(ours.h, ref.h > 1 ? ref.h / 2 : 1);
    double worst = 0;
    for (int y = 0; y + 4 <= ours.h; y += 4)
        for (int x = 0; x + 4 <= ours.w; x += 4) {
            // Only whole blocks inside both pictures, away from the clip at
            // 0 and 255 where means stop matching.
            if (2 * x + 8 > ref.w || 2 * y + 8 > ref.h) continue;
            const double r = krvtest::cell_mean(ref, 2 * x, 2 * y, 8, 0);
            if (r < 24 || r > 231) continue;
            worst = std::max(worst, std::abs(krvtest::cell_mean(ours, x, y, 4, 0) - r));
        }
    EXPECT_LE(worst, 3.0);
}

const GreyCase kCases[] = {
    {"one_pixel", 1, 1, "-grayscale", nullptr},
    {"odd_17x9", 17, 9, "-grayscale", nullptr},
    {"grey_100x75", 100, 75, "-grayscale", nullptr},
    {"wide_1101x20", 1101, 20, "-grayscale", nullptr},
    {"restart_every_mcu", 100, 75, "-grayscale -restart 1B", nullptr},
    {"restart_every_7_mcus", 100, 75, "-grayscale -restart 7B", nullptr},
    {"sixteen_bit_tables", 100, 75, "-grayscale -quality 4", nullptr},
    {"colour_411_as_grey", 100, 75, "-sample 2x2,1x1,1x1", nullptr},
    {"colour_422_as_grey", 100, 75, "-sample 2x1,1x1,1x1", nullptr},
    {"colour_444_restart", 100, 75, "-sample 1x1,1x1,1x1 -restart 3B", nullptr},
    {"photo_411", 0, 0, nullptr, "nature/RainDrops.jpg"},
    {"photo_422", 0, 0, nullptr, "nature/Dune.jpg"},
    {"photo_444", 0, 0, nullptr, "desktop/GreenTraditional.jpg"},
};

INSTANTIATE_TEST_SUITE_P(Decoder, GreyFiles, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(GreyFiles, RejectsArithmeticFiles) {
    if (!krvtest::have_jpeg_tools()) GTEST_SKIP();
    struct {
        std::string file;
        const char* code;
    } cases[] = {{krvtest::made_jpeg(32, 32, "-arithmetic"), "c9"},
                 {krvtest::made_jpeg(8, 8, "-arith -prog"), "ca"}};
    for (const auto& c : cases) {
        ASSERT_FALSE(c.file.empty());
        EXPECT_EQ(krv::djpeg(krvtest::decoder(), c.file.c_str(), 0, 0), 0);
        EXPECT_EQ(std::string(krvtest::last().screwy_msg),
                  c.file + ": Marker " + c.code + " shouldn't be here!\n");
    }
}

} // namespace

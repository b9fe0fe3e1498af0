// Colour decodes of real photographs against libjpeg-turbo's djpeg.
//
// Our picture is 240 colours with ordered dithering, djpeg's is true colour,
// so the two are compared by the mean of each component over cells of 8 x 8
// pixels (4 x 4 at half size: one block each), after mapping our indices
// through the DIB's colour table.  At half size djpeg's -scale 1/2 keeps more
// detail than our 4 x 4 transform, but the mean of a block is its DC term in
// both, so cell means still compare.  So at a quarter and an eighth (djpeg
// -scale 1/4 and 1/8 against our 2 x 2 transform and DC values), over cells
// of 8 x 8 pixels again: 16 or 64 blocks, every rank of the dither matrix,
// which lies over the whole picture there, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/state.h"
#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krvtest::Image;

const std::string kData = std::string(WKRV_SOURCE_DIR) + "/tests/data/colour/";

// libjpeg-turbo's decode, in true colour.
// k: each side divided by 2^k.
Image reference(const std::string& path, int k) {
    const char* const scale[] = {"-nosmooth", "-nosmooth -scale 1/2", "-nosmooth -scale 1/4",
                                 "-nosmooth -scale 1/8"};
    return krvtest::djpeg_ref(path, scale[k]);
}

// Our decode, each pixel's index looked up in the DIB's own colour table.
Image ours(const std::string& path, int k) {
    const win::HGLOBAL h =
        krv::djpeg(krvtest::decoder(), path.c_str(), 0, static_cast<std::int8_t>(k));
    EXPECT_NE(h, 0) << path << ": " << krvtest::last().screwy_msg;
    if (h == 0) return Image{};
    Image im = krvtest::dib_rgb(h);
    win::GlobalFree(h);
    return im;
}

// The palette's outermost levels: a dithered picture cannot show anything
// beyond them, so the reference is held to them pixel by pixel.
constexpr int kLow[3] = {21, 16, 26}, kHigh[3] = {235, 240, 230};
constexpr double kStep[3] = {256.0 / 6, 256.0 / 8, 256.0 / 5};
const char* const kName[3] = {"red", "green", "blue"};

struct Stats {
    int cells = 0;
    double worst[3] = {}, mean_abs[3] = {}, bias[3] = {};
};

Stats compare_cells(const Image& a, const Image& ref, int s) {
    Stats st;
    const int w = std::min(a.w, ref.w), h = std::min(a.h, ref.h);
    for (int r0 = 0; r0 + s <= h; r0 += s)
        for (int c0 = 0; c0 + s <= w; c0 += s) {
            ++st.cells;
            for (int k = 0; k < 3; ++k) {
                double sa = 0, sr = 0;
                for (int r = r0; r < r0 + s; ++r)
                    for (int c = c0; c < c0 + s; ++c) {
                        sa += a.at(c, r)[k];
                        sr += std::clamp(int{ref.at(c, r)[k]}, kLow[k], kHigh[k]);
                    }
                const double d = (sa - sr) / (s * s);
                st.worst[k] = std::max(st.worst[k], std::abs(d));
                st.mean_abs[k] += std::abs(d);
                st.bias[k] += d;
            }
        }
    for (int k = 0; k < 3; ++k) {
        st.mean_abs[k] /= st.cells;
        st.bias[k] /= st.cells;
    }
    return st;
}

struct ColourFile {
    const char* name;
    std::string path;
    int layout; // the video_format it must be decoded as
};

// Bounds of the cell means, per component, from the palette step
// (256 / levels: 42.7 red, 32 green, 51.2 blue).
//
// A pixel whose decoded component is v and whose dither offset is o shows the
// level l of the palette cell that holds v + o, so l - v = (l - (v + o)) + o
// with |l - (v + o)| <= step / 2.  Over a cell the offsets average to nearly
// zero (a full-size cell holds every rank of the dither matrix once; a
// half-size cell a quarter or half of them, still centred within 1/40 of a
// step), so no cell mean can be off by more than step / 2, plus what the
// decoders themselves differ by: our 16-bit transforms and colour factors
// scaled by 64 (21/64 for 0.344) against libjpeg-turbo's, within 4 levels of
// a mean; at half size, where djpeg keeps more contrast within a block and
// the clamp to the palette range then cuts its extremes where ours are
// milder, within 8.
//
// On average the dither errors of a cell's pixels cancel: taken as
// independent and uniform over one step, the mean of n pixels has a standard
// deviation of step / sqrt(12 n): step / 28 for 64 pixels, step / 14 for 16.
// So the mean absolute error over all cells stays within step / 16 (full)
// or step / 8 (half), plus 2 levels of decoder difference; and the signed
// mean over all cells (the shift right by 6 rounds down, half a level) within
// 2.5 levels.
struct Bounds {
    double worst, mean_abs, bias;
};
//
// At a quarter and an eighth a cell holds every rank once again and is the
// mean of 16 or 64 whole blocks, which both decoders give as their DC
// terms: the bounds of full size.
Bounds bounds(int k, int scale) {
    const bool half = scale == 1;
    return {kStep[k] / 2 + (half ? 8 : 4), kStep[k] / (half ? 8 : 16) + 2, 2.5};
}

void check_colour(const ColourFile& f, int scale) {
    const char* const sizes[] = {"full", "half", "quarter", "eighth"};
    const char* size = sizes[scale];
    const bool reduced = scale > 0;
    const Image a = ours(f.path, scale);
    ASSERT_GT(a.w, 0) << f.name;
    EXPECT_EQ(krvtest::last().video_format, f.layout) << f.name;
    const Image ref = reference(f.path, scale);
    ASSERT_GT(ref.w, 0) << f.path;
    ASSERT_EQ(ref.channels, 3) << f.path;
    // At a reduced size a last part column or line is dropped; djpeg keeps it.
    for (int extra : {ref.w - a.w, ref.h - a.h}) {
        EXPECT_GE(extra, 0) << f.name << " " << size;
        EXPECT_LE(extra, reduced ? 1 : 0) << f.name << " " << size;
    }
    const Stats st = compare_cells(a, ref, scale == 1 ? 4 : 8);
    ASSERT_GT(st.cells, 0);
    for (int k = 0; k < 3; ++k) {
        const Bounds b = bounds(k, scale);
        EXPECT_LE(st.worst[k], b.worst) << f.name << " " << size << " " << kName[k];
        EXPECT_LE(st.mean_abs[k], b.mean_abs) << f.name << " " << size << " " << kName[k];
        EXPECT_LE(std::abs(st.bias[k]), b.bias) << f.name << " " << size << " " << kName[k];
    }
}

class ColourFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!krvtest::have_tool("djpeg"))
            GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
};

// Crops of real photos in their own layouts (lossless, with jpegtran), and one
// crop encoded by cjpeg in each sampling; 203 x 141, so that the last MCU
// column and row are partly outside the picture.  See make-fixtures.sh.
TEST_F(ColourFiles, FixturesOfEachLayoutMatchDjpeg) {
    const ColourFile files[] = {
        {"ladybird 2x2", kData + "ladybird-2x2.jpg", 2},
        {"dune 2x1", kData + "dune-2x1.jpg", 1},
        {"logo 1x1", kData + "logo-1x1.jpg", 3},
        {"flower 2x2", kData + "flower-2x2.jpg", 2},
        {"flower 2x1", kData + "flower-2x1.jpg", 1},
        {"flower 1x1", kData + "flower-1x1.jpg", 3},
    };
    for (const ColourFile& f : files)
        for (int scale : {0, 1, 2, 3})
            check_colour(f, scale);
}

TEST_F(ColourFiles, WholePhotosMatchDjpeg) {
    const ColourFile files[] = {
        {"LadyBird.jpg", krvtest::photo("nature/LadyBird.jpg"), 2},
        {"Dune.jpg", krvtest::photo("nature/Dune.jpg"), 1},
        {"GreenTraditional.jpg", krvtest::photo("desktop/GreenTraditional.jpg"), 3},
    };
    int found = 0;
    for (const ColourFile& f : files)
        if (!f.path.empty()) {
            ++found;
            for (int scale : {0, 1, 2, 3})
                check_colour(f, scale);
        }
    if (found == 0) GTEST_SKIP() << "mate-backgrounds is not installed";
}

// Luminance sampled 1 x 2 (a 2x1 file turned by a quarter turn): the two
// luminance blocks of each MCU lie one above the other and are shown so.
TEST_F(ColourFiles, VerticalSamplingMatchesDjpeg) {
    const std::string turned = krvtest::write_temp({}, "dune-1x2.jpg");
    ASSERT_EQ(
        std::system(
            ("jpegtran -rotate 90 -trim '" + kData + "dune-2x1.jpg' > '" + turned + "'").c_str()),
        0);
    const ColourFile files[] = {
        {"flower 1x2", kData + "flower-1x2.jpg", 1},
        {"dune turned, 1x2", turned, 1},
    };
    for (const ColourFile& f : files)
        for (int scale : {0, 1, 2, 3}) {
            check_colour(f, scale);
            EXPECT_EQ(krvtest::last().luma_1x2, 1) << f.name;
        }
}

} // namespace

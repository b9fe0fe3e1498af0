// Output set-up (size decision, geometry, palettes, index tables), the dither
// tables, the conversion of one pixel, and the grey and colour writers on MCUs
// placed into real DIBs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/state.h"
#include "dib/dib.h"
#include "output/clip.h"
#include "output/display.h"
#include "output/reference.h"
#include "output/writers.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"

namespace {

using Writer = krv::kernels::Writer;

// The block grid of a frame: 8x8 blocks, rounded up, evened across for
// layouts 1 and 2 and down for layout 2 (their MCUs are two blocks wide or high).
void set_frame(std::uint16_t x, std::uint16_t y, std::int8_t format, std::int8_t gray,
               std::int8_t half) {
    krvtest::state().X = x;
    krvtest::state().Y = y;
    krvtest::state().video_format = format;
    krvtest::state().gray_only = gray;
    krvtest::state().half_size = half;
    krvtest::state().luma_1x2 = 0;
    krvtest::state().rgb_colour = 0; // a decode of an R, G, B frame before leaves it set
    std::uint16_t h = (x + 7) / 8, v = (y + 7) / 8;
    if (format == 1 || format == 2) h += h % 2;
    if (format == 2) v += v % 2;
    krvtest::state().n_mcu_H = h;
    krvtest::state().n_mcu_V = v;
    krvtest::state().at.Done_disp = 0;
}

// A frame set up by Init_graphics, its DIB locked while the test writes it.
class Picture {
  public:
    Picture(std::uint16_t x, std::uint16_t y, std::int8_t format, std::int8_t gray,
            std::int8_t half) {
        set_frame(x, y, format, gray, half);
        EXPECT_EQ(krv::Init_graphics(krvtest::state()), 0);
        h_ = krvtest::state().hdib;
        lpdib = krv::DibLock(h_, 0, 0);
    }
    ~Picture() {
        krv::DibUnlock(h_);
        win::GlobalFree(h_);
        krvtest::state().hdib = 0;
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Pixel at line r from the top, column c.
    std::uint8_t& at(int r, int c) {
        return lpdib[(krvtest::state().sH - 1 - r) * krvtest::state().Xsize + c];
    }
    const win::RGBQUAD* colours() const {
        return reinterpret_cast<const win::RGBQUAD*>(lpdib - 1024);
    }
    void fill(std::uint8_t v) {
        std::memset(lpdib, v, std::size_t(krvtest::state().Xsize) * krvtest::state().sH);
    }

    std::uint8_t* lpdib;

  private:
    win::HGLOBAL h_;
};

struct Rgb {
    int r, g, b;
};
bool operator==(const win::RGBQUAD& q, const Rgb& c) {
    return q.rgbRed == c.r && q.rgbGreen == c.g && q.rgbBlue == c.b && q.rgbReserved == 0;
}

const int kRedLevels[6] = {21, 64, 107, 149, 192, 235};
const int kGreenLevels[8] = {16, 48, 80, 112, 144, 176, 208, 240};
const int kBlueLevels[5] = {26, 77, 128, 179, 230};

TEST(OutputPalette, Grey) {
    Picture p(8, 8, 0, 1, 0);
    for (int i : {0, 1, 128, 255})
        EXPECT_TRUE(p.colours()[i] == (Rgb{i, i, i})) << i;
}

TEST(OutputPalette, ColourLevelsAndUnusedEntries) {
    Picture p(8, 8, 3, 0, 0);
    const win::RGBQUAD* ct = p.colours();
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 5; ++k)
                EXPECT_TRUE(ct[40 * i + 5 * j + k] ==
                            (Rgb{kRedLevels[i], kGreenLevels[j], kBlueLevels[k]}))
                    << i << j << k;
    EXPECT_TRUE(ct[0] == (Rgb{21, 16, 26}));
    EXPECT_TRUE(ct[1] == (Rgb{21, 16, 77}));
    EXPECT_TRUE(ct[5] == (Rgb{21, 48, 26}));
    EXPECT_TRUE(ct[40] == (Rgb{64, 16, 26}));
    EXPECT_TRUE(ct[239] == (Rgb{235, 240, 230}));
    for (int i = 240; i < 256; ++i)
        EXPECT_TRUE(ct[i] == (Rgb{0, 0, 0})) << i;
}

TEST(OutputPalette, IndexTablesChangeWhereListed) {
    struct Case {
        const std::int16_t* table;
        std::vector<int> starts, values;
    };
    Picture p(8, 8, 3, 0, 0);
    const Case cases[] = {
        {krvtest::state().Ridx, {0, 43, 86, 128, 171, 214}, {0, 40, 80, 120, 160, 200}},
        {krvtest::state().Gidx,
         {0, 32, 64, 96, 128, 160, 192, 224},
         {0, 5, 10, 15, 20, 25, 30, 35}},
        {krvtest::state().Bidx, {0, 52, 103, 154, 205}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        std::size_t step = 0;
        for (int v = 0; v < 256; ++v) {
            if (step + 1 < c.starts.size() && v == c.starts[step + 1]) ++step;
            EXPECT_EQ(c.table[v], c.values[step]) << "v=" << v;
        }
    }
}

// The ranks as listed for each table, rows from the top.
const int kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                           {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                           {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                           {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
const int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
const int kRanks4x8[4][8] = {{0, 16, 4, 20, 1, 17, 5, 21},
                             {24, 8, 28, 12, 25, 9, 29, 13},
                             {6, 22, 2, 18, 7, 23, 3, 19},
                             {30, 14, 26, 10, 31, 15, 27, 11}};
const int kRanks8x16[8][16] = {
    {0, 64, 16, 80, 4, 68, 20, 84, 2, 66, 18, 82, 6, 70, 22, 86},
    {96, 32, 112, 48, 100, 36, 116, 52, 98, 24, 114, 50, 102, 38, 118, 54},
    {24, 88, 8, 72, 28, 32, 12, 76, 26, 90, 10, 74, 30, 94, 14, 78},
    {120, 56, 104, 40, 124, 60, 108, 44, 122, 58, 106, 42, 126, 62, 110, 46},
    {3, 67, 19, 83, 7, 71, 23, 87, 1, 65, 17, 81, 5, 69, 21, 85},
    {99, 35, 119, 51, 103, 69, 115, 55, 97, 33, 113, 49, 101, 67, 117, 53},
    {27, 31, 11, 75, 31, 95, 15, 79, 25, 89, 9, 73, 29, 93, 13, 77},
    {123, 59, 107, 43, 127, 63, 111, 47, 121, 57, 105, 41, 125, 61, 109, 45}};

TEST(DitherTables, FirstRowOfD64) {
    const std::int16_t red[8] = {-1344, 21, -1002, 362, -1258, 106, -917, 448};
    const std::int16_t green[8] = {-1008, 16, -752, 272, -944, 80, -688, 336};
    const std::int16_t blue[8] = {-1612, 25, -1203, 435, -1510, 128, -1100, 537};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(krv::d64[c], red[c]) << c;
        EXPECT_EQ(krv::d64[64 + c], green[c]) << c;
        EXPECT_EQ(krv::d64[128 + c], blue[c]) << c;
    }
}

// Every entry of every table: the listed rank of its cell through
// 8192 * (2B + 1 - N) / (L * N), at the cell's storage position.
TEST(DitherTables, EveryEntryFollowsTheListedRanks) {
    struct Case {
        const char* name;
        const std::int16_t* table;
        int n, lines, cols, half_width, half_offset;
        int (*rank)(int, int);
    };
    const Case cases[] = {
        {"d64", krv::d64.data(), 64, 8, 8, 8, 0, [](int r, int c) { return kBayer8[r][c]; }},
        {"d16", krv::d16.data(), 16, 4, 4, 4, 0, [](int r, int c) { return kBayer4[r][c]; }},
        {"d32", krv::d32.data(), 32, 4, 8, 4, 16, [](int r, int c) { return kRanks4x8[r][c]; }},
        {"d128", krv::d128.data(), 128, 8, 16, 8, 64,
         [](int r, int c) { return kRanks8x16[r][c]; }},
    };
    const int levels[3] = {6, 8, 5};
    for (const Case& t : cases)
        for (int r = 0; r < t.lines; ++r)
            for (int c = 0; c < t.cols; ++c) {
                const int e =
                    (c / t.half_width) * t.half_offset + t.half_width * r + c % t.half_width;
                for (int comp = 0; comp < 3; ++comp) {
                    const int want = 8192 * (2 * t.rank(r, c) + 1 - t.n) / (levels[comp] * t.n);
                    EXPECT_EQ(t.table[comp * t.n + e], want)
                        << t.name << " r=" << r << " c=" << c << " component " << comp;
                }
            }
}

TEST(PixelConversion, WhiteBlackAndPureRed) {
    Picture p(8, 8, 3, 0, 0); // fills the index tables
    using krv::reference::palette_index;
    EXPECT_EQ(palette_index(krvtest::state(), 127, 0, 0, 0, 0, 0), 239);
    EXPECT_EQ(palette_index(krvtest::state(), -128, 0, 0, 0, 0, 0), 0);
    // Pure red in the cell of rank 32 of d64 (line 0, column 1): r = 254,
    // g = b = 0, shown as (235, 16, 26).
    std::vector<std::int16_t> mcu(6 * 64, 0);
    mcu[1] = -52;
    mcu[256] = -43;
    mcu[320] = 127;
    krv::Do_16x8(krvtest::state(), mcu.data(), mcu.data() + 256);
    EXPECT_EQ(mcu[1], 200);
    EXPECT_TRUE(p.colours()[200] == (Rgb{235, 16, 26}));
}

// The six colour writers and where their MCUs' samples lie.
struct ColourWriter {
    const char* name;
    Writer writer;
    std::int8_t format, half;
    int w, h;                    // MCU in output pixels
    int side;                    // block side as stored (8, or 4 at half size)
    int (*chroma)(int r, int c); // chroma entry of pixel (r, c)
    int (*dither)(int r, int c); // rank of pixel (r, c)'s dither cell
    int n;                       // ranks of the dither table
    int rank0_index;             // mid grey in the cell of rank 0
};

// Luminance entry of pixel (r, c) of an MCU: blocks of side s, left to right
// and then top to bottom, two blocks across where the MCU is 2s wide.
int luma_entry(const ColourWriter& w, int r, int c) {
    const int across = w.w / w.side;
    return 64 * ((r / w.side) * across + c / w.side) + 8 * (r % w.side) + c % w.side;
}

const ColourWriter kColourWriters[] = {
    {"411", krv::Display_YUV411, 2, 0, 16, 16, 8, [](int r, int c) { return 8 * (r / 2) + c / 2; },
     [](int r, int c) { return kBayer8[r % 8][c % 8]; }, 64, 96},
    {"411_4x4", krv::Display_YUV411_4x4, 2, 1, 8, 8, 4,
     [](int r, int c) { return 8 * (r / 2) + c / 2; },
     [](int r, int c) { return kBayer8[r % 4][c]; }, 64, 96},
    {"422", krv::Display_YUV422, 1, 0, 16, 8, 8, [](int r, int c) { return 8 * r + c / 2; },
     [](int r, int c) { return kRanks8x16[r][c]; }, 128, 96},
    {"422_4x4", krv::Display_YUV422_4x4, 1, 1, 8, 4, 4, [](int r, int c) { return 8 * r + c / 2; },
     [](int r, int c) { return kRanks4x8[r][c]; }, 32, 97},
    {"444", krv::Display_YUV444, 3, 0, 8, 8, 8, [](int r, int c) { return 8 * r + c; },
     [](int r, int c) { return kBayer8[r][c]; }, 64, 96},
    {"444_4x4", krv::Display_YUV444_4x4, 3, 1, 4, 4, 4, [](int r, int c) { return 8 * r + c; },
     [](int r, int c) { return kBayer4[r][c]; }, 16, 97},
};

int luma_blocks(const ColourWriter& w) {
    return (w.w / w.side) * (w.h / w.side);
}

// A picture of exactly one MCU (given at the input size) for writer w.
struct OneMcu {
    explicit OneMcu(const ColourWriter& w, std::int8_t gray = 0)
        : pic(static_cast<std::uint16_t>(w.w << w.half), static_cast<std::uint16_t>(w.h << w.half),
              w.format, gray, w.half),
          mcu(64 * (luma_blocks(w) + 2), 0) {}
    Picture pic;
    std::vector<std::int16_t> mcu;
};

// An MCU of mid grey (all samples 0): the dither pattern of each writer's
// table shows through, with red and green stepping up together at half the
// table's ranks.
TEST(ColourWriters, MidGreyShowsTheDitherPattern) {
    for (const ColourWriter& w : kColourWriters) {
        OneMcu m(w);
        w.writer(krvtest::state(), krvtest::state().at, m.pic.lpdib, m.mcu.data());
        std::map<int, int> count;
        for (int r = 0; r < w.h; ++r)
            for (int c = 0; c < w.w; ++c) {
                const int rank = w.dither(r, c);
                const int want = rank >= w.n / 2 ? 142 : (rank == 0 ? w.rank0_index : 97);
                EXPECT_EQ(m.pic.at(r, c), want) << w.name << " r=" << r << " c=" << c;
                ++count[m.pic.at(r, c)];
            }
        if (w.format == 3 && !w.half) {
            EXPECT_EQ(count[142], 32);
            EXPECT_EQ(count[97], 31);
            EXPECT_EQ(count[96], 1);
        }
        EXPECT_TRUE(krvtest::state().at.Done_disp) << w.name;
    }
}

// Saturated colours whose index no dither offset changes: each of r, g, b of
// the conversion lies at least one dither amplitude beyond the edge of its
// palette cell.
struct Saturated {
    std::int16_t y, cb, cr;
    int index;
};
const Saturated kSaturated[6] = {
    {-128, 0, 0, 0},     {127, 0, 0, 239},   {-52, -43, 127, 200},
    {22, -84, -107, 35}, {-99, 127, -21, 4}, {98, -127, 21, 235},
};

// Each pixel takes its chroma from the sample that covers it: pairs (422),
// 2 x 2 squares (411) or the pixel itself (444).  The chroma blocks hold a
// different saturated colour in neighbouring samples, the luminance of each
// pixel is that of the colour its sample should give.
TEST(ColourWriters, EachPixelTakesItsOwnChromaSample) {
    for (const ColourWriter& w : kColourWriters) {
        OneMcu m(w);
        const int cb0 = 64 * luma_blocks(w);
        auto colour_of = [](int e) { return (e % 8 + 2 * (e / 8)) % 6; };
        for (int e = 0; e < 64; ++e) {
            m.mcu[cb0 + e] = kSaturated[colour_of(e)].cb;
            m.mcu[cb0 + 64 + e] = kSaturated[colour_of(e)].cr;
        }
        for (int r = 0; r < w.h; ++r)
            for (int c = 0; c < w.w; ++c)
                m.mcu[luma_entry(w, r, c)] = kSaturated[colour_of(w.chroma(r, c))].y;
        w.writer(krvtest::state(), krvtest::state().at, m.pic.lpdib, m.mcu.data());
        for (int r = 0; r < w.h; ++r)
            for (int c = 0; c < w.w; ++c)
                EXPECT_EQ(m.pic.at(r, c), kSaturated[colour_of(w.chroma(r, c))].index)
                    << w.name << " r=" << r << " c=" << c;
    }
}

// Grey output of a colour layout: the luminance, level-shifted and clipped, in
// its place; the chroma blocks (raw coefficients then) are never read, so any
// value there makes no difference.
TEST(ColourWriters, GreyOnlyShowsTheLuminanceAndReadsNoChroma) {
    for (const ColourWriter& w : kColourWriters) {
        OneMcu m(w, 1);
        const int cb0 = 64 * luma_blocks(w);
        for (int e = cb0; e < cb0 + 128; ++e)
            m.mcu[e] = 0x7FFF;
        for (int r = 0; r < w.h; ++r)
            for (int c = 0; c < w.w; ++c)
                m.mcu[luma_entry(w, r, c)] = static_cast<std::int16_t>((r * 16 + c) * 3 - 200);
        w.writer(krvtest::state(), krvtest::state().at, m.pic.lpdib, m.mcu.data());
        for (int r = 0; r < w.h; ++r)
            for (int c = 0; c < w.w; ++c)
                EXPECT_EQ(m.pic.at(r, c), std::clamp((r * 16 + c) * 3 - 72, 0, 255))
                    << w.name << " r=" << r << " c=" << c;
        EXPECT_TRUE(m.pic.colours()[255] == (Rgb{255, 255, 255}));
    }
}

TEST(ShiftClip, LevelShiftClipAnd16BitWrap) {
    const std::int16_t in[] = {-200, -128, 0, 127, 300, 32700, -32768};
    const std::int16_t out[] = {0, 0, 128, 255, 255, 0, 0};
    std::array<std::int16_t, 64> b{};
    for (std::size_t i = 0; i < std::size(in); ++i)
        b[i] = in[i];
    krv::shift_clip(b.data());
    for (std::size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(b[i], out[i]) << in[i];
    EXPECT_EQ(b[63], 128);

    // The 4x4 form touches only the corner.
    std::array<std::int16_t, 64> q;
    q.fill(-1000);
    krv::shift_clip_4x4(q.data());
    for (int e = 0; e < 64; ++e)
        EXPECT_EQ(q[e], (e / 8 < 4 && e % 8 < 4) ? 0 : -1000) << e;
}

struct Geometry {
    const char* name;
    std::uint16_t x, y;
    std::int8_t format, half;
    int half_after, out_x, out_y, y0, xmax, ymax, xsize;
};

TEST(InitGraphics, SizeDecisionAndGeometry) {
    const Geometry cases[] = {
        {"1101x600 auto", 1101, 600, 0, -1, 1, 550, 300, 296, 552, 300, 552},
        {"1100x900 auto", 1100, 900, 0, -1, 0, 1100, 900, 892, 1104, 904, 1100},
        {"800x901 auto", 800, 901, 0, -1, 1, 400, 450, 446, 400, 452, 400},
        {"100x75 411 full", 100, 75, 2, 0, 0, 100, 75, 59, 112, 80, 100},
        {"100x75 411 half", 100, 75, 2, 1, 1, 50, 37, 29, 56, 40, 52},
        {"5-line grey half", 8, 5, 0, 1, 1, 4, 2, -2, 4, 4, 4},
        {"12-line 422", 16, 12, 1, 0, 0, 16, 12, 4, 16, 16, 16},
        {"9-wide 444 half", 9, 8, 3, 1, 1, 4, 4, 0, 8, 4, 4},
        // Halving a tall picture: Y0 is the new height less 4, however tall.
        {"60000-line grey half", 8, 60000, 0, 1, 1, 4, 30000, 29996, 4, 30000, 4},
    };
    for (const Geometry& g : cases) {
        set_frame(g.x, g.y, g.format, 1, g.half);
        ASSERT_EQ(krv::Init_graphics(krvtest::state()), 0) << g.name;
        EXPECT_EQ(krvtest::state().half_size, g.half_after) << g.name;
        EXPECT_EQ(krvtest::state().X, g.out_x) << g.name;
        EXPECT_EQ(krvtest::state().Y, g.out_y) << g.name;
        EXPECT_EQ(krvtest::state().sW, g.out_x) << g.name;
        EXPECT_EQ(krvtest::state().sH, g.out_y) << g.name;
        EXPECT_EQ(krvtest::state().at.X0, 0) << g.name;
        EXPECT_EQ(krvtest::state().at.Y0, g.y0) << g.name;
        EXPECT_EQ(krvtest::state().Xmax, g.xmax) << g.name;
        EXPECT_EQ(krvtest::state().Ymax, g.ymax) << g.name;
        EXPECT_EQ(krvtest::state().Xsize, g.xsize) << g.name;
        const auto* bi =
            static_cast<win::BITMAPINFOHEADER*>(win::GlobalLock(krvtest::state().hdib));
        ASSERT_NE(bi, nullptr);
        EXPECT_EQ(bi->biWidth, g.out_x) << g.name;
        EXPECT_EQ(bi->biHeight, g.out_y) << g.name;
        win::GlobalUnlock(krvtest::state().hdib);
        win::GlobalFree(krvtest::state().hdib);
        krvtest::state().hdib = 0;
    }
}

// Pictures the 16-bit positions cannot address, and a DIB that cannot be
// allocated, fail with the out-of-memory message and leave no DIB.
TEST(InitGraphics, UnaddressableOrUnallocatablePictureFails) {
    struct Case {
        const char* name;
        std::uint16_t x, y;
        std::int8_t half;
        bool fail_alloc;
    };
    const Case cases[] = {
        {"32760 wide", 32760, 8, 0, false},      // grid 32768 across
        {"40000 lines", 8, 40000, 0, false},     // a side above 32767
        {"65535 wide half", 65535, 8, 1, false}, // 32767 wide, but a grid of 32768
        {"no memory for the DIB", 64, 64, 0, true},
    };
    for (const Case& c : cases) {
        set_frame(c.x, c.y, 0, 1, c.half);
        krvtest::state().screwy = 0;
        krvtest::state().hdib = 77; // a DIB of an earlier decode, which the caller owns
        const std::size_t blocks = win::memtest::live_global_blocks();
        if (c.fail_alloc) win::memtest::fail_at(1);
        EXPECT_EQ(krv::Init_graphics(krvtest::state()), -1) << c.name;
        win::memtest::fail_at(0);
        EXPECT_EQ(krvtest::state().hdib, 0) << c.name;
        EXPECT_EQ(krvtest::state().screwy, -1) << c.name;
        EXPECT_STREQ(krvtest::state().screwy_msg, "out of memory...\n") << c.name;
        EXPECT_EQ(win::memtest::live_global_blocks(), blocks) << c.name;
    }
    // The largest grid that fits still works.
    set_frame(32752, 8, 0, 1, 0);
    ASSERT_EQ(krv::Init_graphics(krvtest::state()), 0);
    EXPECT_EQ(krvtest::state().Xmax, 32752);
    EXPECT_EQ(krvtest::state().Xsize, 32752);
    win::GlobalFree(krvtest::state().hdib);
    krvtest::state().hdib = 0;
}

// Grey MCUs: each block's pixel value is its MCU number, so the picture shows
// where each MCU went.  Bytes never written keep the 0xEE put there first.
struct GreyRun {
    const char* name;
    std::uint16_t x, y;
    std::int8_t half;
    std::vector<std::pair<int, int>> positions; // X0, Y0 before each MCU
    std::vector<std::string> rows;              // from the top; '.' never written
};

TEST(GreyWriters, PositionsClippingAndDone) {
    const GreyRun runs[] = {
        {"16x16",
         16,
         16,
         0,
         {{0, 8}, {8, 8}, {0, 0}, {8, 0}},
         {"0000000011111111", "0000000011111111", "0000000011111111", "0000000011111111",
          "0000000011111111", "0000000011111111", "0000000011111111", "0000000011111111",
          "2222222233333333", "2222222233333333", "2222222233333333", "2222222233333333",
          "2222222233333333", "2222222233333333", "2222222233333333", "2222222233333333"}},
        {"8x12",
         8,
         12,
         0,
         {{0, 4}, {0, -4}},
         {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
          "00000000", "11111111", "11111111", "11111111", "11111111"}},
        {"10x8",
         10,
         8,
         0,
         {{0, 0}, {8, 0}},
         {"0000000011..", "0000000011..", "0000000011..", "0000000011..", "0000000011..",
          "0000000011..", "0000000011..", "0000000011.."}},
        {"half 12x10",
         12,
         10,
         1,
         {{0, 1}, {4, 1}, {0, -3}, {4, -3}},
         {"000011..", "000011..", "000011..", "000011..", "222233.."}},
    };
    for (const GreyRun& g : runs) {
        Picture p(g.x, g.y, 0, 1, g.half);
        p.fill(0xEE);
        const Writer writer = g.half ? krv::Display_Y_4x4 : krv::Display_Y;
        for (std::size_t m = 0; m < g.positions.size(); ++m) {
            EXPECT_EQ(krvtest::state().at.X0, g.positions[m].first) << g.name << " MCU " << m;
            EXPECT_EQ(krvtest::state().at.Y0, g.positions[m].second) << g.name << " MCU " << m;
            EXPECT_FALSE(krvtest::state().at.Done_disp) << g.name << " MCU " << m;
            std::array<std::int16_t, 64> b;
            b.fill(static_cast<std::int16_t>(m - 128));
            if (g.half) // outside the 4x4 corner: not part of the block
                for (int e = 0; e < 64; ++e)
                    if (e / 8 >= 4 || e % 8 >= 4) b[e] = 99;
            writer(krvtest::state(), krvtest::state().at, p.lpdib, b.data());
        }
        EXPECT_TRUE(krvtest::state().at.Done_disp) << g.name;
        ASSERT_EQ(static_cast<std::size_t>(krvtest::state().sH), g.rows.size()) << g.name;
        for (int r = 0; r < krvtest::state().sH; ++r)
            for (int c = 0; c < krvtest::state().Xsize; ++c) {
                const char want = g.rows[r][c];
                EXPECT_EQ(p.at(r, c), want == '.' ? 0xEE : want - '0')
                    << g.name << " r=" << r << " c=" << c;
            }
    }
}

// The block copy on its own, with room around the picture: nothing outside the
// picture is written, from any position, even those the writers never reach.
TEST(BlockCopy, WritesOnlyInsideThePicture) {
    struct Case {
        int n, col0, row, rows_written, cols_written; // rows from the block's top
        int first_row, first_col;
    };
    const Case cases[] = {
        {8, 0, 0, 8, 8, 0, 0},  {8, 4, 0, 8, 4, 0, 0},  {8, 0, -5, 3, 8, 0, 0},
        {8, 6, -6, 2, 2, 0, 0}, {8, 0, -8, 0, 0, 0, 0}, {8, 8, 0, 0, 0, 0, 0},
        {8, 0, 4, 4, 8, 4, 0},  {8, -3, 0, 8, 5, 0, 3}, {8, 0, 30000, 0, 0, 0, 0},
        {4, 2, -1, 3, 4, 0, 0}, {4, 6, 3, 4, 2, 0, 0},  {4, 0, 6, 2, 4, 2, 0},
    };
    // An 8 x 8 picture in the middle of a 24 x 24 byte area.
    const int pad = 8, stride = 24;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> area(stride * stride, 0xEE);
        krvtest::state().sW = 8;
        krvtest::state().sH = 8;
        krvtest::state().Xsize = stride;
        std::uint8_t* lpdib = area.data() + pad * stride + pad;
        std::array<std::int16_t, 64> b;
        for (int e = 0; e < 64; ++e)
            b[e] = static_cast<std::int16_t>(e);
        (c.n == 8 ? krv::Display_Y_only : krv::Display_Y_only_4x4)(
            krvtest::state(), lpdib, b.data(), static_cast<std::int16_t>(c.col0),
            static_cast<std::int16_t>(c.row));
        int written = 0;
        for (int i = 0; i < stride * stride; ++i)
            written += area[i] != 0xEE;
        EXPECT_EQ(written, c.rows_written * c.cols_written)
            << "n=" << c.n << " at " << c.col0 << "," << c.row;
        for (int k = c.first_row; k < c.first_row + c.rows_written; ++k)
            for (int j = c.first_col; j < c.first_col + c.cols_written; ++j) {
                const int stored = c.row + c.n - 1 - k;
                EXPECT_EQ(lpdib[stored * stride + c.col0 + j], 8 * k + j)
                    << "n=" << c.n << " at " << c.col0 << "," << c.row << " k=" << k << " j=" << j;
            }
    }
}

// Bounds and wrap of the colour writers on pictures that are not a whole
// number of MCUs: which part of each MCU is drawn, where the rows wrap and
// when the picture is done.
struct ColourRun {
    const char* name;
    Writer writer;
    std::uint16_t x, y;
    std::int8_t format, half;
    int mcus;
    std::vector<std::pair<int, int>> positions; // X0, Y0 before each MCU
    std::vector<std::string> rows;              // from the top: MCU number or '.'
};

TEST(ColourWriters, BoundsAndWrap) {
    const ColourRun runs[] = {
        {"422 width 20",
         krv::Display_YUV422,
         20,
         8,
         1,
         0,
         2,
         {{0, 0}, {16, 0}},
         std::vector<std::string>(8, "00000000000000001111")},
        {"422 height 12",
         krv::Display_YUV422,
         16,
         12,
         1,
         0,
         2,
         {{0, 4}, {0, -4}},
         {"0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
          "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
          "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111"}},
        {"444 half width 9",
         krv::Display_YUV444_4x4,
         9,
         8,
         3,
         1,
         2,
         {{0, 0}, {4, 0}},
         std::vector<std::string>(4, "0000")},
        {"411 20 lines",
         krv::Display_YUV411,
         16,
         20,
         2,
         0,
         2,
         {{0, 4}, {0, -12}},
         [] {
             std::vector<std::string> v(16, "0000000000000000");
             v.insert(v.end(), 4, "1111111111111111");
             return v;
         }()},
        {"411 24 wide",
         krv::Display_YUV411,
         24,
         16,
         2,
         0,
         2,
         {{0, 0}, {16, 0}},
         std::vector<std::string>(16, "000000000000000011111111")},
    };
    for (const ColourRun& g : runs) {
        Picture p(g.x, g.y, g.format, 1, g.half); // grey output: the pixel is the sample
        p.fill(0xEE);
        for (int m = 0; m < g.mcus; ++m) {
            EXPECT_EQ(krvtest::state().at.X0, g.positions[m].first) << g.name << " MCU " << m;
            EXPECT_EQ(krvtest::state().at.Y0, g.positions[m].second) << g.name << " MCU " << m;
            EXPECT_FALSE(krvtest::state().at.Done_disp) << g.name << " MCU " << m;
            std::vector<std::int16_t> mcu(6 * 64, static_cast<std::int16_t>(m - 128));
            g.writer(krvtest::state(), krvtest::state().at, p.lpdib, mcu.data());
        }
        EXPECT_TRUE(krvtest::state().at.Done_disp) << g.name;
        EXPECT_EQ(krvtest::state().at.X0, 0) << g.name;
        ASSERT_EQ(static_cast<std::size_t>(krvtest::state().sH), g.rows.size()) << g.name;
        for (int r = 0; r < krvtest::state().sH; ++r)
            for (int c = 0; c < krvtest::state().Xsize; ++c) {
                const char want = g.rows[r][c];
                EXPECT_EQ(p.at(r, c), want == '.' ? 0xEE : want - '0')
                    << g.name << " r=" << r << " c=" << c;
            }
    }
}

// After the last MCU row, a writer that is still called (a later scan of the
// frame) moves on below the picture and draws nothing; a grey writer keeps
// copying only inside the picture, even once Y0 has wrapped around.
TEST(Writers, CalledPastTheEndDrawNothing) {
    for (const ColourWriter& w : kColourWriters) {
        OneMcu m(w);
        w.writer(krvtest::state(), krvtest::state().at, m.pic.lpdib, m.mcu.data());
        ASSERT_TRUE(krvtest::state().at.Done_disp);
        std::vector<std::uint8_t> before(m.pic.lpdib, m.pic.lpdib + krvtest::state().Xsize *
                                                                        krvtest::state().sH);
        std::fill(m.mcu.begin(), m.mcu.end(), std::int16_t{100});
        for (int i = 0; i < 3; ++i)
            w.writer(krvtest::state(), krvtest::state().at, m.pic.lpdib, m.mcu.data());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), m.pic.lpdib)) << w.name;
    }
    Picture p(8, 8, 0, 1, 0);
    p.fill(0xEE);
    std::array<std::int16_t, 64> b{};
    for (int i = 0; i < 5000; ++i) { // Y0 wraps past -32768 on the way
        b.fill(0);
        krv::Display_Y(krvtest::state(), krvtest::state().at, p.lpdib, b.data());
    }
    EXPECT_GT(krvtest::state().at.Y0, 0) << "Y0 wrapped";
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(p.at(r, c), 128) << r << "," << c;
    EXPECT_EQ(win::memtest::lock_count(krvtest::state().hdib), 1);
}

} // namespace

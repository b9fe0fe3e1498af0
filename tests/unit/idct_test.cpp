// The multiplication tables against their generation rule, and the two
// reference inverse DCTs on blocks with known outputs and against a
// floating-point inverse DCT (the fast sets are held to the reference bit for
// bit in idct_reference_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>

#include "idct/2d.h"
#include "idct/2dtbl.h"

namespace {

using krv::ProductPair;
using Block = std::array<std::int16_t, 64>;

// Kept in long double so that the expected table entries carry as little error of their own as
// possible before they are rounded once to 16 bits.
const long double kPi = std::numbers::pi_v<long double>;
// 1 / (2 cos(k pi / n)) grows as k nears n / 2, where the cosine vanishes, so k must stay below
// that. single(1, 16) is about 0.51 and single(7, 16) about 2.56, which is why only some of the
// tables built from these constants saturate.
long double single(int k, int n) {
    return 1 / (2 * std::cos(k * kPi / n));
}

// One multiplication constant c with its two 256-entry tables. The pointers borrow the krv arrays,
// so a Pair owns nothing and is cheap to copy.
struct Pair {
    const char* name;
    const std::int16_t* low;
    const std::int16_t* high;
    long double c;
};

// Ties each table name to the constant it must stand for. The two digits of a Cooo name give the k
// of its two factors: Cooo13 is k1 * k3. The factors are multiplied at full precision, so an
// expected entry is rounded once, not once per factor.
std::array<Pair, 19> pairs() {
    const long double c1 = single(1, 4), cc1 = single(1, 8), cc3 = single(3, 8);
    const long double k1 = single(1, 16), k3 = single(3, 16), k5 = single(5, 16),
                      k7 = single(7, 16);
    using namespace krv;
    return {{
        {"Co1", Co1_L.data(), Co1_H.data(), c1},
        {"Coo1", Coo1_L.data(), Coo1_H.data(), cc1},
        {"Coo3", Coo3_L.data(), Coo3_H.data(), cc3},
        {"Coo11", Coo11_L.data(), Coo11_H.data(), cc1 * cc1},
        {"Coo33", Coo33_L.data(), Coo33_H.data(), cc3 * cc3},
        {"Cooo1", Cooo1_L.data(), Cooo1_H.data(), k1},
        {"Cooo3", Cooo3_L.data(), Cooo3_H.data(), k3},
        {"Cooo5", Cooo5_L.data(), Cooo5_H.data(), k5},
        {"Cooo7", Cooo7_L.data(), Cooo7_H.data(), k7},
        {"Cooo11", Cooo11_L.data(), Cooo11_H.data(), k1 * k1},
        {"Cooo13", Cooo13_L.data(), Cooo13_H.data(), k1 * k3},
        {"Cooo15", Cooo15_L.data(), Cooo15_H.data(), k1 * k5},
        {"Cooo17", Cooo17_L.data(), Cooo17_H.data(), k1 * k7},
        {"Cooo33", Cooo33_L.data(), Cooo33_H.data(), k3 * k3},
        {"Cooo35", Cooo35_L.data(), Cooo35_H.data(), k3 * k5},
        {"Cooo37", Cooo37_L.data(), Cooo37_H.data(), k3 * k7},
        {"Cooo55", Cooo55_L.data(), Cooo55_H.data(), k5 * k5},
        {"Cooo57", Cooo57_L.data(), Cooo57_H.data(), k5 * k7},
        {"Cooo77", Cooo77_L.data(), Cooo77_H.data(), k7 * k7},
    }};
}

// Rounds to nearest with halves going up, also for negative values (-2.5 gives -2), and then
// limits the result to 16 bits. An entry past the range sticks at the extreme instead of wrapping.
long double nearestSaturated(long double t) {
    return std::clamp(std::floor(t + 0.5L), -32768.0L, 32767.0L);
}

// A 16-bit v is split as 256 * s + l, with s the signed high byte and l the unsigned low byte. The
// low table holds c * l and the high table 256 * c * s, each rounded separately, so their sum may
// differ by one from the rounded exact product.
TEST(ProductTables, EveryEntryFollowsTheRule) {
    for (const Pair& p : pairs()) {
        for (int i = 0; i < 256; ++i) {
            // The high table is indexed by the byte's bit pattern: entries 128 to 255 stand for
            // -128 to -1. The value -1 therefore reads entry 255 of both tables, as -1 = 256 * -1
            // + 255.
            const int s = i < 128 ? i : i - 256;
            EXPECT_EQ(p.low[i], nearestSaturated(p.c * i)) << p.name << "_L[" << i << "]";
            EXPECT_EQ(p.high[i], nearestSaturated(256 * p.c * s)) << p.name << "_H[" << i << "]";
        }
    }
}

// Literal numbers, independent of the floating-point rule above. The columns sit where indexing
// goes wrong most easily: from entry 127 to 128 a low table just continues (90, 91), while a high
// table jumps from its largest value to its smallest (22989, -23170).
TEST(ProductTables, TellingRows) {
    struct Row {
        const std::int16_t* table;
        std::int16_t at0, at1, at127, at128, at255;
    };
    const Row rows[] = {
        {krv::Co1_L.data(), 0, 1, 90, 91, 180},
        {krv::Co1_H.data(), 0, 181, 22989, -23170, -181},
        {krv::Coo3_H.data(), 0, 334, 32767, -32768, -334},
        {krv::Cooo1_H.data(), 0, 131, 16574, -16705, -131},
        {krv::Cooo77_L.data(), 0, 7, 834, 841, 1675},
        {krv::Cooo77_H.data(), 0, 1682, 32767, -32768, -1682},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.table[0], r.at0);
        EXPECT_EQ(r.table[1], r.at1);
        EXPECT_EQ(r.table[127], r.at127);
        EXPECT_EQ(r.table[128], r.at128);
        EXPECT_EQ(r.table[255], r.at255);
    }
    // The last entries before saturation on either side: 237 is the pattern of -19, and 19 * 256 *
    // 6.5685 is about 31949. One step further, at 20, the product would be about 33631 and is held
    // at 32767.
    EXPECT_EQ(krv::Cooo77_H[19], 31949);
    EXPECT_EQ(krv::Cooo77_H[237], -31949);
}

// These are the seven constants above 1. For the others even 256 * c * 128 fits in 16 bits, so
// their high tables have no onset. s is the smallest high byte whose product leaves the range: for
// Coo3, 97 gives about 32445 and 98 about 32779, which is cut to 32767.
TEST(ProductTables, SaturationOnsets) {
    struct Onset {
        const std::int16_t* high;
        int s;
    };
    const Onset onsets[] = {{krv::Coo3_H.data(), 98},   {krv::Cooo17_H.data(), 98},
                            {krv::Coo33_H.data(), 75},  {krv::Cooo7_H.data(), 50},
                            {krv::Cooo37_H.data(), 84}, {krv::Cooo57_H.data(), 56},
                            {krv::Cooo77_H.data(), 20}};
    for (const Onset& o : onsets) {
        SCOPED_TRACE(o.s);
        EXPECT_LT(o.high[o.s - 1], 32767);
        EXPECT_EQ(o.high[o.s], 32767);
        // Entry 256 - s is the pattern of -s, so the negative side must saturate at the same
        // distance from zero. For s = 98 that is entry 158, with entry 159 (-97) still inside the
        // range.
        EXPECT_GT(o.high[256 - o.s + 1], -32768);
        EXPECT_EQ(o.high[256 - o.s], -32768);
    }
}

// Both equalities are identities of the constants: cos(7 pi / 16) = sin(pi / 16), so k1 * k7 = 1 /
// (2 sin(pi / 8)) = 1 / (2 cos(3 pi / 8)), which is the constant of Coo3. In the same way k3 * k5
// is that of Coo1.
TEST(ProductTables, EqualConstantsGiveEqualTables) {
    EXPECT_TRUE(krv::Cooo17_L == krv::Coo3_L);
    EXPECT_TRUE(krv::Cooo17_H == krv::Coo3_H);
    EXPECT_TRUE(krv::Cooo35_L == krv::Coo1_L);
    EXPECT_TRUE(krv::Cooo35_H == krv::Coo1_H);
}

// The product is the 16-bit sum of one low and one high entry. For Co1 and -100 the high byte is
// -1 and the low byte 156: -181 + 110 = -71.
TEST(ProductTables, Products) {
    struct Case {
        const ProductPair& t;
        std::int16_t v, product;
    };
    // For Co1 and 32767 the sum is 22989 + 180 = 23169, though the exact product rounds to 23170;
    // the tables define the result. For Cooo77 and 5375 = 256 * 20 + 255, the saturated 32767 plus
    // 1675 is 34442, which wraps to -31094. Saturation belongs to the entry, wrapping to the sum.
    const Case cases[] = {
        {krv::Co1, 0, 0},
        {krv::Cooo77, 0, 0},
        {krv::Co1, 1, 1},
        {krv::Co1, -1, -1},
        {krv::Co1, 100, 71},
        {krv::Co1, -100, -71},
        {krv::Co1, -32768, -23170},
        {krv::Co1, 32767, 23169},
        {krv::Cooo77, 100, 657},
        {krv::Cooo77, 5120, 32767},
        {krv::Cooo77, -5120, -32768}, // saturated high part
        {krv::Cooo77, 5375, -31094},
        {krv::Cooo77, -5121, -31093}, // and the sum wraps
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.t(c.v), c.product) << "v = " << c.v;
    // Zero must give exactly zero in each pair, or skipping zero coefficients would change
    // results.
    for (const Pair& p : pairs())
        EXPECT_EQ(p.low[0] + p.high[0], 0) << p.name;
}

// --- 8x8 ---------------------------------------------------------------------

Block idct8(Block b) {
    // The transform works in place; taking b by value leaves the caller's input intact for
    // comparison.
    krv::reference::fidct8x8(b.data());
    return b;
}

// Moves entry (r, c) to (c, r), which swaps horizontal and vertical frequencies in a coefficient
// block, and columns and rows in a sample block.
Block transposed(const Block& b) {
    Block t;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            t[8 * c + r] = b[8 * r + c];
    return t;
}

TEST(Fidct8x8, ZeroBlockGivesZeros) {
    EXPECT_EQ(idct8(Block{}), Block{});
}

// A lone DC value is worth an eighth in each sample: 800 gives 100. The small cases pin the
// rounding, with 7 / 8 going to 1 and -9 / 8 to -1.
TEST(Fidct8x8, DcOnlyGivesAFlatBlock) {
    // The halving of the DC value is (d + 1) >> 1 in 16 bits: at d = 32767
    // the addition wraps, as every addition of the transform does.
    const std::pair<std::int16_t, std::int16_t> cases[] = {
        {800, 100}, {7, 1}, {-9, -1}, {0, 0}, {32767, -4096}, {-32768, -4096}};
    for (auto [d, sample] : cases) {
        Block b{};
        b[0] = d;
        Block flat;
        flat.fill(sample);
        EXPECT_EQ(idct8(b), flat) << "d = " << d;
    }
}

TEST(Fidct8x8, FirstHorizontalFrequency) {
    Block b{};
    b[1] = 400;
    // The exact first sample is 400 * cos(pi / 16) / (4 * sqrt(2)), about 69.35, and the last is
    // its negative. The results here lie at or below the exact values (69 and -70), so the row is
    // not antisymmetric: mirrored samples add up to -1.
    const std::int16_t row[8] = {69, 58, 39, 13, -14, -40, -59, -70};
    Block expected;
    for (int i = 0; i < 64; ++i)
        expected[i] = row[i % 8];
    EXPECT_EQ(idct8(b), expected);
    // The same frequency vertically gives the same numbers down every column.
    b = Block{};
    b[8] = 400;
    EXPECT_EQ(idct8(b), transposed(expected));
}

// Equality is exact, with no tolerance: the two directions must round, saturate and wrap alike.
// Odd n draws full patterns and even n small values, 250 blocks each.
TEST(Fidct8x8, TransposingTheInputTransposesTheOutput) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> full(-32768, 32767), small(-300, 300);
    for (int n = 0; n < 500; ++n) {
        Block b;
        // Realistic magnitudes, and full 16-bit patterns where products saturate and wrap.
        for (auto& e : b)
            e = static_cast<std::int16_t>(n % 2 ? full(rng) : small(rng));
        ASSERT_EQ(idct8(transposed(b)), transposed(idct8(b))) << "block " << n;
    }
}

// Realistic blocks: the forward DCT of a smooth random picture patch plus noise,
// quantised with the T.81 Annex K luminance table at quality 50 and dequantised.
const int kQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The usual DCT weight of 1 / sqrt(2) for index 0. The forward transform and the reference sums
// must share it, or the DC row and column would be scaled differently.
double lambda(int k) {
    return k == 0 ? 1 / std::sqrt(2.0) : 1.0;
}

// The order of the draws from rng fixes which blocks a seed produces, so a reordering changes the
// test data. Samples are centred on zero and stay within 100 + 30 + 30 + 20 + 10 = 190 in
// magnitude, which keeps the coefficients well inside 16 bits.
Block realisticCoefficients(std::mt19937& rng, int quantDivisor) {
    std::uniform_real_distribution<double> u(-1, 1);
    const double base = 100 * u(rng), gx = 30 * u(rng), gy = 30 * u(rng), wave = 20 * u(rng);
    double pixel[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pixel[y][x] = base + gx * (x - 3.5) / 3.5 + gy * (y - 3.5) / 3.5 +
                          wave * std::sin(x * 1.3 + y * 0.7) + 10 * u(rng);
    Block s;
    for (int v = 0; v < 8; ++v)
        for (int uu = 0; uu < 8; ++uu) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += pixel[y][x] * std::cos((2 * x + 1) * uu * std::numbers::pi / 16) *
                           std::cos((2 * y + 1) * v * std::numbers::pi / 16);
            const double coef = lambda(uu) * lambda(v) * sum / 4;
            // A larger divisor means finer steps and more surviving coefficients: the first entry,
            // 16, becomes 4 for divisor 4. The lower limit of 1 keeps the division below from
            // meeting a zero step.
            const int q = std::max(1, kQuant[8 * v + uu] / quantDivisor);
            // Quantises and dequantises at once, leaving a multiple of q: a coefficient of 37 with
            // q = 16 rounds to 2 steps and is stored as 32.
            s[8 * v + uu] = static_cast<std::int16_t>(std::lround(coef / q) * q);
        }
    return s;
}

// The inverse DCT by its definition in double precision, left unrounded so that the tests measure
// the transform's own error. A DC of 800 gives 800 * 1/2 / 4 = 100.
double referenceSample8(const Block& s, int y, int x) {
    double sum = 0;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            sum += lambda(u) * lambda(v) * s[8 * v + u] *
                   std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * y + 1) * v * std::numbers::pi / 16);
    return sum / 4;
}

// One coefficient of magnitude 1000 anywhere: each position takes its own
// path through the constants, so a misplaced constant shows as tens of units.
TEST(Fidct8x8, SingleCoefficientsFollowTheExactInverseDct) {
    for (int i = 0; i < 64; ++i)
        for (std::int16_t value : {1000, -1000}) {
            Block s{};
            s[i] = value;
            const Block out = idct8(s);
            for (int j = 0; j < 64; ++j)
                ASSERT_NEAR(out[j], referenceSample8(s, j / 8, j % 8), 3.0)
                    << "S(" << i / 8 << "," << i % 8 << ") = " << value << ", sample " << j;
        }
}

TEST(Fidct8x8, RealisticBlocksStayCloseToTheExactInverseDct) {
    std::mt19937 rng(88);
    // worst is the largest single error; bias sums the signed errors, so it exposes a steady drift
    // up or down that would be too small to show in worst.
    double worst = 0, bias = 0;
    const int blocks = 1000;
    for (int n = 0; n < blocks; ++n) {
        // Cycles through quantisation divisors 1 to 4, 250 blocks each.
        const Block s = realisticCoefficients(rng, 1 + n % 4);
        const Block out = idct8(s);
        for (int i = 0; i < 64; ++i) {
            const double err = out[i] - referenceSample8(s, i / 8, i % 8);
            worst = std::max(worst, std::abs(err));
            bias += err;
        }
    }
    // Rounding errors of the products add up over the stages (about 0.85 RMS).
    EXPECT_LT(worst, 7.0);
    EXPECT_LT(std::abs(bias / (64.0 * blocks)), 0.5);
}

// --- 4x4 ---------------------------------------------------------------------

using Corner = std::array<std::int16_t, 16>;

// Runs a reduced transform on a block whose entries outside its n x n
// corner hold a pattern, checks that the pattern survives and returns the
// corner's values row by row.
template <int n>
std::array<std::int16_t, n * n> corner_idct(const std::array<std::int16_t, n * n>& in,
                                            void (*transform)(std::int16_t*)) {
    Block b;
    // Values from 1000 to 3331, distinct and non-zero, so that clearing, overwriting or swapping
    // entries outside the corner shows.
    for (int i = 0; i < 64; ++i)
        b[i] = static_cast<std::int16_t>(1000 + 37 * i);
    // Spreads the packed corner over rows of stride 8: for n = 4, value 6 lies in row 1, column 2
    // and goes to entry 10.
    for (int i = 0; i < n * n; ++i)
        b[8 * (i / n) + i % n] = in[i];
    transform(b.data());
    std::array<std::int16_t, n * n> out;
    for (int i = 0; i < 64; ++i) {
        // Each of the n * n places of out is filled here, so it needs no initial value. The other
        // branch uses EXPECT because an ASSERT cannot be used in a function that returns a value.
        if (i / 8 < n && i % 8 < n)
            out[n * (i / 8) + i % 8] = b[i];
        else
            EXPECT_EQ(b[i], 1000 + 37 * i) << "entry " << i << " outside the corner";
    }
    return out;
}

Corner idct4(const Corner& in) {
    return corner_idct<4>(in, krv::reference::fidct4x4);
}

// There is no scaling here: a DC of 100 gives samples of 100, where the 8x8 transform divides by
// 8. Callers must scale the coefficients beforehand.
TEST(Fidct4x4, SingleCoefficients) {
    struct Case {
        int row, col;
        std::int16_t value;
        Corner samples;
    };
    // These are the transform's own integers, not the nearest ones: for X(0,1) = 100 the exact
    // first sample is 92.39, and 93 is expected. An empty Corner means sixteen zeros.
    const Case cases[] = {
        {0, 0, 0, {}},
        {0,
         0,
         100,
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        {0,
         0,
         -37,
         {-37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37}},
        {0, 1, 100, {93, 38, -38, -93, 93, 38, -38, -93, 93, 38, -38, -93, 93, 38, -38, -93}},
        {1, 0, 100, {93, 93, 93, 93, 38, 38, 38, 38, -38, -38, -38, -38, -93, -93, -93, -93}},
        {1, 1, 100, {86, 35, -35, -86, 35, 14, -14, -35, -35, -14, 14, 35, -86, -35, 35, 86}},
        {3, 3, 100, {15, -35, 35, -15, -35, 85, -85, 35, 35, -85, 85, -35, -15, 35, -35, 15}},
    };
    for (const Case& c : cases) {
        Corner in{};
        in[4 * c.row + c.col] = c.value;
        EXPECT_EQ(idct4(in), c.samples) << "X(" << c.row << "," << c.col << ") = " << c.value;
    }
}

// Plain cosine sums, with neither the index-0 weight nor the factor 1/4 of referenceSample8, to
// match the unscaled transform.
double referenceSample4(const Corner& in, int y, int x) {
    double sum = 0;
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u)
            sum += in[4 * v + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 8) *
                   std::cos((2 * y + 1) * v * std::numbers::pi / 8);
    return sum;
}

TEST(Fidct4x4, SingleCoefficientsFollowTheUnscaledInverseDct) {
    for (int i = 0; i < 16; ++i)
        for (std::int16_t value : {1000, -1000}) {
            Corner in{};
            in[i] = value;
            const Corner out = idct4(in);
            for (int j = 0; j < 16; ++j)
                ASSERT_NEAR(out[j], referenceSample4(in, j / 4, j % 4), 1.5)
                    << "X(" << i / 4 << "," << i % 4 << ") = " << value << ", sample " << j;
        }
}

TEST(Fidct4x4, RealisticBlocksStayClose) {
    std::mt19937 rng(44);
    std::normal_distribution<double> coef(0, 40);
    double worst = 0;
    for (int n = 0; n < 1000; ++n) {
        Corner in;
        for (int i = 0; i < 16; ++i) // energy falls off with frequency, as in photographs
            in[i] = static_cast<std::int16_t>(std::lround(coef(rng) / (1 + i / 4 + i % 4)));
        const Corner out = idct4(in);
        for (int j = 0; j < 16; ++j)
            worst = std::max(worst, std::abs(out[j] - referenceSample4(in, j / 4, j % 4)));
    }
    // Looser than the 1.5 for single coefficients, as the rounding errors of up to sixteen of them
    // meet in one sample.
    EXPECT_LT(worst, 8.0);
}

// --- 2x2 ---------------------------------------------------------------------

using Quad = std::array<std::int16_t, 4>;

Quad idct2(const Quad& in) {
    return corner_idct<2>(in, krv::reference::fidct2x2);
}

// s(y, x) = sum of X(v, u) cos((2x + 1) u pi / 4) cos((2y + 1) v pi / 4): the
// DC value alone is every sample, as in the 4x4 transform.
TEST(Fidct2x2, SingleCoefficientsFollowTheUnscaledInverseDct) {
    // DC alone has to come out exactly, without the tolerance used below.
    EXPECT_EQ(idct2({100, 0, 0, 0}), (Quad{100, 100, 100, 100}));
    EXPECT_EQ(idct2({-37, 0, 0, 0}), (Quad{-37, -37, -37, -37}));
    EXPECT_EQ(idct2({0, 0, 0, 0}), (Quad{}));
    for (int i = 0; i < 4; ++i)
        for (std::int16_t value : {1000, -1000, 100, 7}) {
            Quad in{};
            in[i] = value;
            const Quad out = idct2(in);
            for (int j = 0; j < 4; ++j) {
                // i and j are row-major in the 2x2 corner: i = 3 is v = 1, u = 1. There both
                // cosines are about 0.707 in size, so 1000 gives samples of plus or minus 500.
                const int v = i / 2, u = i % 2, y = j / 2, x = j % 2;
                const double want = value * std::cos((2 * x + 1) * u * std::numbers::pi / 4) *
                                    std::cos((2 * y + 1) * v * std::numbers::pi / 4);
                // A full unit of tolerance, since exact values can fall between integers: 7 at
                // X(1,1) gives 3.5.
                ASSERT_NEAR(out[j], want, 1.0)
                    << "X(" << v << "," << u << ") = " << value << ", sample " << j;
            }
        }
}

} // namespace

// The unrolled inverse DCTs against a plain recursive form of the same
// transform, written with loops and run-time indices the way the algorithm
// reads, over millions of blocks: full 16-bit patterns (where products
// saturate and sums wrap), realistic coefficient sizes, and the sparse shapes
// that photographs produce (first row or column only, low-frequency corners).
// Any scheduling, register or short-cut change to the fast code must leave
// every one of these results unchanged, bit for bit.
//
// WKRV_IDCT_BLOCKS in the environment sets the number of blocks per shape
// (for long soak runs); the default keeps the test to a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "idct/2d.h"
#include "idct/2dtbl.h"

namespace {

using i16 = std::int16_t;
using Block = std::array<i16, 64>;

// The table product spelled out: low byte into L, signed high byte into H,
// and the sum taken modulo 2^16.
i16 product(const krv::ProductPair& t, i16 v) {
    const auto u = static_cast<std::uint16_t>(v);
    return static_cast<i16>(t.L[u & 0xFF] + t.H[u >> 8]);
}
i16 half(i16 v) {
    return static_cast<i16>(static_cast<i16>(v + 1) >> 1);
}

// Row or column constant k of the n-point level.
const krv::ProductPair& single(int n, int k) {
    using namespace krv;
    const ProductPair* const c4[2] = {&Coo1, &Coo3};
    const ProductPair* const c8[4] = {&Cooo1, &Cooo3, &Cooo5, &Cooo7};
    return n == 2 ? Co1 : n == 4 ? *c4[k] : *c8[k];
}

// The product of row constant y and column constant x, as one table product;
// at n = 2 it is exactly 1/2 and is a rounded halving.
i16 cross(int n, int y, int x, i16 v) {
    using namespace krv;
    if (n == 2) return half(v);
    if (n == 4) {
        const ProductPair* const c[2][2] = {{&Coo11, &Co1}, {&Co1, &Coo33}};
        return product(*c[y][x], v);
    }
    const ProductPair* const c[4][4] = {{&Cooo11, &Cooo13, &Cooo15, &Cooo17},
                                        {&Cooo13, &Cooo33, &Cooo35, &Cooo37},
                                        {&Cooo15, &Cooo35, &Cooo55, &Cooo57},
                                        {&Cooo17, &Cooo37, &Cooo57, &Cooo77}};
    return product(*c[y][x], v);
}

// An n x n array, row-major with stride n (n <= 8).
struct Square {
    int n;
    i16 a[64];
    i16& at(int i, int j) { return a[n * i + j]; }
};

Square kernel(Square in) {
    const int n = in.n;
    if (n == 1) return in;
    for (int i = 0; i < n; ++i) // odd pre-additions: rows, top index first
        for (int j = n - 1; j >= 3; j -= 2)
            in.at(i, j) = static_cast<i16>(in.at(i, j) + in.at(i, j - 2));
    for (int j = 0; j < n; ++j) // then columns
        for (int i = n - 1; i >= 3; i -= 2)
            in.at(i, j) = static_cast<i16>(in.at(i, j) + in.at(i - 2, j));
    const int m = n / 2;
    Square r[2][2];
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q) {
            Square part{m, {}};
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j)
                    part.at(i, j) = in.at(2 * i + p, 2 * j + q);
            r[p][q] = kernel(part);
        }
    Square out{n, {}};
    for (int y = 0; y < m; ++y)
        for (int x = 0; x < m; ++x) {
            const i16 r00 = r[0][0].at(y, x);
            const i16 t01 = product(single(n, x), r[0][1].at(y, x));
            const i16 t10 = product(single(n, y), r[1][0].at(y, x));
            const i16 t11 = cross(n, y, x, r[1][1].at(y, x));
            const i16 a = static_cast<i16>(r00 + t01), b = static_cast<i16>(r00 - t01);
            const i16 p = static_cast<i16>(t10 + t11), q = static_cast<i16>(t10 - t11);
            out.at(y, x) = static_cast<i16>(a + p);
            out.at(y, n - 1 - x) = static_cast<i16>(b + q);
            out.at(n - 1 - y, x) = static_cast<i16>(a - p);
            out.at(n - 1 - y, n - 1 - x) = static_cast<i16>(b - q);
        }
    return out;
}

Block reference8x8(const Block& b) {
    Square s{8, {}};
    for (int i = 0; i < 64; ++i)
        s.a[i] = b[i];
    s.a[0] = half(s.a[0]);
    for (int k = 1; k < 8; ++k) {
        s.a[k] = product(krv::Co1, s.a[k]);
        s.a[8 * k] = product(krv::Co1, s.a[8 * k]);
    }
    const Square o = kernel(s);
    Block out;
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<i16>(o.a[i] >> 2);
    return out;
}

Block reference4x4(const Block& b) {
    Square s{4, {}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s.at(i, j) = b[8 * i + j];
    const Square o = kernel(s);
    Block out = b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[8 * i + j] = o.a[4 * i + j];
    return out;
}

long blocksPerShape() {
    if (const char* s = std::getenv("WKRV_IDCT_BLOCKS")) return std::atol(s);
    return 20000;
}

// Where a block may hold non-zero coefficients: the shapes that sparse blocks
// of real photographs take, and the full block.
struct Shape {
    const char* name;
    int rows, cols; // the non-zero area is rows x cols at the top left ...
    bool crossOnly; // ... or only its first row and first column
};
const Shape kShapes[] = {
    {"full", 8, 8, false},          {"first row", 1, 8, false}, {"first column", 8, 1, false},
    {"row and column", 8, 8, true}, {"2x2", 2, 2, false},       {"3x3", 3, 3, false},
    {"4x4", 4, 4, false},           {"4x8", 4, 8, false},       {"8x4", 8, 4, false},
    {"5x5", 5, 5, false},           {"1x2", 1, 2, false},       {"2x1", 2, 1, false},
};

// Value kinds: full 16-bit patterns, realistic dequantised sizes falling with
// frequency, a mix of boundary values, and sparse picks (most entries zero).
enum class Kind { Full, Realistic, Boundary, Sparse };

class Source {
  public:
    explicit Source(unsigned seed) : rng_(seed) {}

    Block block(const Shape& s, Kind kind) {
        Block b{};
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.cols; ++c)
                if (!s.crossOnly || r == 0 || c == 0) b[8 * r + c] = value(kind, r, c);
        return b;
    }

  private:
    i16 value(Kind kind, int r, int c) {
        switch (kind) {
        case Kind::Full:
            return static_cast<i16>(rng_());
        case Kind::Realistic: {
            std::normal_distribution<double> g(0, 600.0 / (1 + r + c));
            return static_cast<i16>(std::clamp(g(rng_), -16000.0, 16000.0));
        }
        case Kind::Boundary: {
            static const i16 v[] = {0,     1,     -1,     2,      -2,    127,    128,   -128,
                                    -129,  255,   256,    -256,   32767, -32768, 32766, -32767,
                                    16383, 16384, -16384, -16385, 5120,  -5121,  5375,  1024};
            return v[rng_() % (sizeof v / sizeof v[0])];
        }
        case Kind::Sparse:
            if (rng_() % 4 != 0) return 0;
            return static_cast<i16>(rng_() % 2 ? rng_() : static_cast<int>(rng_() % 601) - 300);
        }
        return 0;
    }
    std::mt19937 rng_;
};

std::string describe(const Block& b) {
    std::string s;
    for (i16 v : b)
        s += std::to_string(v) + " ";
    return s;
}

TEST(IdctAgainstPlainForm, Fidct8x8EveryShapeAndRange) {
    const long n = blocksPerShape();
    Source src(12345);
    for (const Shape& shape : kShapes)
        for (Kind kind : {Kind::Full, Kind::Realistic, Kind::Boundary, Kind::Sparse}) {
            SCOPED_TRACE(std::string(shape.name) + " kind " + std::to_string(int(kind)));
            for (long k = 0; k < n; ++k) {
                const Block in = src.block(shape, kind);
                Block out = in;
                krv::fidct8x8(out.data());
                ASSERT_EQ(out, reference8x8(in)) << "input " << describe(in);
                out = in;
                krv::reference::fidct8x8(out.data());
                ASSERT_EQ(out, reference8x8(in)) << "input " << describe(in);
            }
        }
}

TEST(IdctAgainstPlainForm, Fidct4x4EveryShapeAndRange) {
    const long n = blocksPerShape();
    Source src(54321);
    for (const Shape& shape : kShapes)
        for (Kind kind : {Kind::Full, Kind::Realistic, Kind::Boundary, Kind::Sparse}) {
            SCOPED_TRACE(std::string(shape.name) + " kind " + std::to_string(int(kind)));
            for (long k = 0; k < n / 4; ++k) {
                Block in = src.block(shape, kind);
                // Entries outside the corner are not part of the input and must survive.
                for (int i = 0; i < 64; ++i)
                    if (i / 8 >= 4 || i % 8 >= 4) in[i] = static_cast<i16>(7 * i - 200);
                Block out = in;
                krv::fidct4x4(out.data());
                ASSERT_EQ(out, reference4x4(in)) << "input " << describe(in);
                out = in;
                krv::reference::fidct4x4(out.data());
                ASSERT_EQ(out, reference4x4(in)) << "input " << describe(in);
            }
        }
}

// Blocks with a single non-zero entry of every boundary value at every position:
// the cases where a short-cut for zeros would most easily go wrong.
TEST(IdctAgainstPlainForm, SingleEntriesEverywhere) {
    const i16 values[] = {1, -1, 2, -2, 3, 127, -128, 255, 256, -257, 5120, -5121, 32767, -32768};
    for (int i = 0; i < 64; ++i)
        for (i16 v : values) {
            Block in{};
            in[i] = v;
            Block out = in;
            krv::fidct8x8(out.data());
            ASSERT_EQ(out, reference8x8(in)) << "entry " << i << " = " << v;
            if (i / 8 < 4 && i % 8 < 4) {
                out = in;
                krv::fidct4x4(out.data());
                ASSERT_EQ(out, reference4x4(in)) << "entry " << i << " = " << v;
            }
        }
}

} // namespace

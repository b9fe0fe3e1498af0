// The fast inverse DCTs of every kernel set against the reference transforms,
// bit for bit, and the multiplications of the fast sets against the table
// products they stand for, on every 16-bit value.
//
// The random run covers ten million blocks for each transform, spread over
// threads: full 16-bit patterns (where products saturate and sums wrap),
// values at and around the saturation onsets of the high-byte tables and at
// the extremes, realistic coefficient sizes, and the sparse shapes that
// photographs produce (DC only, first row or column only, low-frequency
// corners), where the fast kernels take their short cuts.
// WKRV_IDCT_BLOCKS in the environment sets the number of blocks per
// transform (for long soak runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/kernels.h"
#include "idct/2d.h"
#include "idct/2dtbl.h"

namespace {

using i16 = std::int16_t;
using Block = std::array<i16, 64>;
using Transform = void (*)(i16*);

using LaneTransform = void (*)(const i16*, const std::uint16_t*, i16* const*);

struct Set {
    const char* name;
    Transform fidct8x8, fidct4x4, fidct2x2;
    void (*exactProducts)(int, i16*, std::size_t);
    // The transforms of batches across vector lanes, kBlockLanes blocks.
    int lanes;
    LaneTransform lanes8x8, lanes4x4;
};

// The fast sets this processor runs, their transforms from the kernel table.
std::vector<Set> fastSets() {
    namespace kernels = krv::kernels;
    std::vector<Set> sets;
    for (kernels::Set s : kernels::kAllSets) {
        if (s == kernels::Set::reference || !kernels::can_run(s)) continue;
        const kernels::Table& t = *kernels::table(s);
        sets.push_back({kernels::name(s), t.idct8x8, t.idct4x4, t.idct2x2, t.exact_products,
                        t.block_lanes, t.idct8x8_lanes, t.idct4x4_lanes});
    }
    return sets;
}

// The pairs' numbers by name are their places in ProductPairs.
TEST(ExactProducts, PairNumbersNameTheirPairs) {
    const krv::ProductPair* by_name[] = {&krv::Co1,    &krv::Coo1,   &krv::Coo3,   &krv::Coo11,
                                         &krv::Coo33,  &krv::Cooo1,  &krv::Cooo3,  &krv::Cooo5,
                                         &krv::Cooo7,  &krv::Cooo11, &krv::Cooo13, &krv::Cooo15,
                                         &krv::Cooo17, &krv::Cooo33, &krv::Cooo35, &krv::Cooo37,
                                         &krv::Cooo55, &krv::Cooo57, &krv::Cooo77};
    const int numbers[] = {
        krv::pair::Co1,    krv::pair::Coo1,   krv::pair::Coo3,   krv::pair::Coo11,
        krv::pair::Coo33,  krv::pair::Cooo1,  krv::pair::Cooo3,  krv::pair::Cooo5,
        krv::pair::Cooo7,  krv::pair::Cooo11, krv::pair::Cooo13, krv::pair::Cooo15,
        krv::pair::Cooo17, krv::pair::Cooo33, krv::pair::Cooo35, krv::pair::Cooo37,
        krv::pair::Cooo55, krv::pair::Cooo57, krv::pair::Cooo77};
    for (int i = 0; i < krv::kPairs; ++i)
        EXPECT_EQ(krv::ProductPairs[numbers[i]], by_name[i]) << i;
}

TEST(ExactProducts, EqualTheTableProductForEveryValueAndPair) {
    // Every value twice: the avx2 set forms the first half 16 lanes at a
    // time and the second half 8 at a time, as its transforms do.
    std::vector<i16> all(2 * 65536);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<i16>(i);
    for (const Set& set : fastSets())
        for (int p = 0; p < krv::kPairs; ++p) {
            std::vector<i16> v = all;
            set.exactProducts(p, v.data(), v.size());
            const krv::ProductPair& t = *krv::ProductPairs[p];
            long wrong = 0;
            for (std::size_t i = 0; i < v.size(); ++i)
                if (v[i] != t(all[i]) && wrong++ < 3)
                    ADD_FAILURE() << set.name << " pair " << p << " v = " << all[i] << ": " << v[i]
                                  << ", table " << t(all[i]);
            EXPECT_EQ(wrong, 0) << set.name << " pair " << p;
        }
}

// splitmix64: quick and good enough to spread blocks over the input space.
class Random {
  public:
    explicit Random(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<unsigned>(n)); }

  private:
    std::uint64_t s_;
};

// Where a block may hold non-zero coefficients: rows x cols at the top left,
// or only the first row and first column of that area.
struct Shape {
    const char* name;
    int rows, cols;
    bool crossOnly;
};
const Shape kShapes[] = {
    {"full", 8, 8, false},         {"DC only", 1, 1, false},       {"first row", 1, 8, false},
    {"first column", 8, 1, false}, {"row and column", 8, 8, true}, {"2x2", 2, 2, false},
    {"3x3", 3, 3, false},          {"4x4", 4, 4, false},           {"4x8", 4, 8, false},
    {"8x4", 8, 4, false},          {"1x2", 1, 2, false},           {"2x1", 2, 1, false},
};

// Value kinds: full 16-bit patterns; realistic dequantised sizes falling with
// frequency; boundary values (extremes, byte edges, the high bytes where the
// tables saturate and one before, with both low-byte edges); sparse picks.
enum class Kind { Full, Realistic, Boundary, Sparse };
constexpr Kind kKinds[] = {Kind::Full, Kind::Realistic, Kind::Boundary, Kind::Sparse};

std::vector<i16> boundaryValues() {
    std::vector<i16> v = {0,     1,     -1,     2,      -2,    127,    128,   -128,
                          -129,  255,   256,    -256,   32767, -32768, 32766, -32767,
                          16383, 16384, -16384, -16385, 5120,  -5121,  5375,  1024};
    for (int onset : {98, 75, 50, 84, 56, 20})
        for (int s : {onset - 1, onset, -onset, 1 - onset})
            for (int l : {0, 1, 128, 255})
                v.push_back(static_cast<i16>(256 * s + l));
    return v;
}

i16 value(Random& rng, Kind kind, int r, int c) {
    static const std::vector<i16> boundary = boundaryValues();
    switch (kind) {
    case Kind::Full:
        return static_cast<i16>(rng.next());
    case Kind::Realistic: {
        const int range = 1 + 2400 / (1 + r + c);
        return static_cast<i16>(rng.below(2 * range + 1) - range);
    }
    case Kind::Boundary:
        return boundary[rng.below(static_cast<int>(boundary.size()))];
    case Kind::Sparse:
        if (rng.below(4) != 0) return 0;
        return static_cast<i16>(rng.below(2) ? rng.next() : rng.below(601) - 300);
    }
    return 0;
}

// Entries outside the area are zero; for the 4x4 transform they hold a
// pattern that must survive.
Block block(Random& rng, const Shape& s, Kind kind, bool corner) {
    Block b{};
    for (int i = 0; i < 64; ++i) {
        const int r = i / 8, c = i % 8;
        if (r < s.rows && c < s.cols && (!s.crossOnly || r == 0 || c == 0))
            b[i] = value(rng, kind, r, c);
        else if (corner && (r >= 4 || c >= 4))
            b[i] = static_cast<i16>(7 * i - 200);
    }
    return b;
}

std::string describe(const Block& b) {
    std::string s;
    for (i16 v : b)
        s += std::to_string(v) + " ";
    return s;
}

long blocksPerTransform() {
    if (const char* s = std::getenv("WKRV_IDCT_BLOCKS")) return std::atol(s);
    return 10'000'000;
}

// The first mismatch that work(t, threads, failures) reports, the cases
// spread over several threads (thread t takes every threads-th one; each
// stops once a mismatch is reported); "" for none.
struct Failures {
    std::atomic<bool> failed{false};
    std::mutex m;
    std::string first;
    void report(const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        if (!failed.exchange(true)) first = what;
    }
};
template <class Work> std::string firstFailure(Work work) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    Failures failures;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { work(t, threads, failures); });
    for (std::thread& th : pool)
        th.join();
    return failures.first;
}

// Runs `count` blocks of every shape and kind (in turn) through the reference
// and every fast set on several threads; returns the first mismatch found.
std::string compare(bool fourByFour, long count) {
    const std::vector<Set> sets = fastSets();
    const Transform reference = fourByFour ? krv::reference::fidct4x4 : krv::reference::fidct8x8;
    return firstFailure([&](unsigned t, unsigned threads, Failures& failures) {
        Random rng(0x1DC7u * (t + 1) + (fourByFour ? 17 : 0));
        const int cases = std::size(kShapes) * std::size(kKinds);
        for (long n = t; n < count && !failures.failed; n += threads) {
            const Shape& shape = kShapes[n % cases / std::size(kKinds)];
            const Kind kind = kKinds[n % std::size(kKinds)];
            if (fourByFour && (shape.rows > 4 || shape.cols > 4)) continue;
            const Block in = block(rng, shape, kind, fourByFour);
            Block want = in;
            reference(want.data());
            for (const Set& set : sets) {
                Block got = in;
                (fourByFour ? set.fidct4x4 : set.fidct8x8)(got.data());
                if (got != want)
                    failures.report(std::string(set.name) + ", " + shape.name + ", kind " +
                                    std::to_string(static_cast<int>(kind)) + ": input " +
                                    describe(in));
            }
        }
    });
}

// The same blocks through the batch transforms: each batch of set.lanes
// blocks laid across the lanes, with a quantisation table of ones (the drawn
// values are the transform's input as they stand) or of drawn steps, each
// block against the reference of its dequantised coefficients (at half size
// the dequantisation (v * q) >> 3, the corner alone written).
std::string compareBatches(bool fourByFour, long count) {
    const std::vector<Set> sets = fastSets();
    return firstFailure([&](unsigned t, unsigned threads, Failures& failures) {
        Random rng(0xBA7Cu * (t + 1) + (fourByFour ? 5 : 0));
        const int cases = std::size(kShapes) * std::size(kKinds);
        std::vector<Block> in, want, got;
        std::vector<i16> lanes;
        std::vector<i16*> out;
        for (const Set& set : sets)
            for (long n = t; n * set.lanes < count && !failures.failed; n += threads) {
                std::uint16_t q[64];
                const bool ones = rng.below(4) != 0;
                for (std::uint16_t& v : q)
                    v = ones ? 1 : static_cast<std::uint16_t>(1 + rng.below(255));
                in.assign(set.lanes, Block{});
                lanes.assign(64 * set.lanes, 0);
                for (int j = 0; j < set.lanes; ++j) {
                    const long draw = n * set.lanes + j;
                    const Shape& shape = kShapes[draw % cases / std::size(kKinds)];
                    in[j] = block(rng, shape, kKinds[draw % std::size(kKinds)], false);
                    for (int p = 0; p < 64; ++p)
                        lanes[set.lanes * p + j] = in[j][p];
                }
                want = in;
                got.assign(set.lanes, Block{});
                out.clear();
                for (int j = 0; j < set.lanes; ++j) {
                    for (int p = 0; p < 64; ++p) {
                        const auto v = static_cast<i16>(want[j][p] * q[p]);
                        want[j][p] = fourByFour ? static_cast<i16>(v >> 3) : v;
                    }
                    (fourByFour ? krv::reference::fidct4x4
                                : krv::reference::fidct8x8)(want[j].data());
                    if (fourByFour) { // the rest of the block stays as it was
                        got[j].fill(0x5A5A);
                        for (int p = 0; p < 64; ++p)
                            if (p / 8 >= 4 || p % 8 >= 4) want[j][p] = 0x5A5A;
                    }
                    out.push_back(got[j].data());
                }
                (fourByFour ? set.lanes4x4 : set.lanes8x8)(lanes.data(), q, out.data());
                for (int j = 0; j < set.lanes; ++j)
                    if (got[j] != want[j])
                        failures.report(std::string(set.name) + " lane " + std::to_string(j) +
                                        (ones ? "" : " (drawn steps)") + ": input " +
                                        describe(in[j]));
            }
    });
}

TEST(FastIdct, BatchesEqualTheReferenceOnRandomBlocks) {
    EXPECT_EQ(compareBatches(false, blocksPerTransform()), "");
    EXPECT_EQ(compareBatches(true, blocksPerTransform()), "");
}

TEST(FastIdct, Fidct8x8EqualsTheReferenceOnRandomBlocks) {
    EXPECT_EQ(compare(false, blocksPerTransform()), "");
}

TEST(FastIdct, Fidct4x4EqualsTheReferenceOnRandomBlocks) {
    // Shapes beyond the corner are skipped, so more draws for the same count.
    EXPECT_EQ(compare(true, 2 * blocksPerTransform()), "");
}

// Blocks with a single non-zero entry of every boundary value at every
// position: the cases where a short cut for zeros would most easily go wrong.
TEST(FastIdct, SingleEntriesEverywhere) {
    for (const Set& set : fastSets())
        for (int i = 0; i < 64; ++i)
            for (i16 v : boundaryValues()) {
                Block in{};
                in[i] = v;
                Block want = in, got = in;
                krv::reference::fidct8x8(want.data());
                set.fidct8x8(got.data());
                ASSERT_EQ(got, want) << set.name << " entry " << i << " = " << v;
                if (i / 8 >= 4 || i % 8 >= 4) continue;
                want = got = in;
                krv::reference::fidct4x4(want.data());
                set.fidct4x4(got.data());
                ASSERT_EQ(got, want) << set.name << " entry " << i << " = " << v;
                want = got = in;
                krv::reference::fidct2x2(want.data());
                set.fidct2x2(got.data());
                ASSERT_EQ(got, want) << set.name << " entry " << i << " = " << v;
            }
}

// The 2x2 transform on random corners of every kind (and boundary values in
// each of the four places), the other 60 entries holding a pattern that
// must survive.
TEST(FastIdct, Fidct2x2EqualsTheReferenceOnRandomBlocks) {
    const std::vector<Set> sets = fastSets();
    const std::string failure = firstFailure([&](unsigned t, unsigned threads, Failures& failures) {
        Random rng(0x2C2Cu * (t + 1));
        for (long n = t; n < blocksPerTransform() && !failures.failed; n += threads) {
            Block in;
            for (int i = 0; i < 64; ++i)
                in[i] = static_cast<i16>(7 * i - 200);
            const Kind kind = kKinds[n % std::size(kKinds)];
            for (int p : {0, 1, 8, 9})
                in[p] = value(rng, kind, p / 8, p % 8);
            Block want = in;
            krv::reference::fidct2x2(want.data());
            for (const Set& set : sets) {
                Block got = in;
                set.fidct2x2(got.data());
                if (got != want) failures.report(std::string(set.name) + ": input " + describe(in));
            }
        }
    });
    EXPECT_EQ(failure, "");
}

} // namespace

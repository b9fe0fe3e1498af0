// Output set-up, the ordered-dither tables and the grey writers.
#pragma once
#include <array>
#include <cstdint>

namespace krv {

struct Decode;
struct Position;

// Copies one decoded block into the DIB: block line k (0 at the top) goes to
// stored row row + n - 1 - k, block column j to column col0 + j; n = 8, or 4
// for the 4x4 corner at half size.  Only pixels inside the picture are written.
void Display_Y_only(const Decode& d, std::uint8_t* lpbits, std::int16_t* y0, std::int16_t col0,
                    std::int16_t row);
void Display_Y_only_4x4(const Decode& d, std::uint8_t* lpbits, std::int16_t* y0, std::int16_t col0,
                        std::int16_t row);
// The same for the n x n corner, n = 8, 4, 2 or 1.
void Display_Y_only_corner(const Decode& d, std::uint8_t* lpbits, const std::int16_t* y0, int n,
                           std::int16_t col0, std::int16_t row);

// Ordered dithering.  Each table is three sub-tables of N entries (red, green,
// blue).  A cell of rank B (0 ... N-1) gets, in the sub-table of a component
// quantised to L levels, 8192 * (2B + 1 - N) / (L * N) truncated towards zero:
// (256 / L) * ((B + 0.5) / N - 0.5) in 1/64 of a sample value, so that the N
// cells of a region spread evenly over one quantisation step of the component,
// centred on zero.  The same rank serves all three components.
namespace dither {

constexpr int levels_red = 6, levels_green = 8, levels_blue = 5;
// Palette entry 40i + 5j + k holds red level i, green level j, blue level k.
constexpr int weight_red = levels_green * levels_blue, weight_green = levels_blue;

constexpr std::int16_t entry(int rank, int n, int levels) {
    return static_cast<std::int16_t>(8192 * (2 * rank + 1 - n) / (levels * n));
}

// The standard ordered-dither (Bayer) matrix of side n (a power of two), built
// from M1 = (0) by M2n = [[4M, 4M + 2], [4M + 3, 4M + 1]].
constexpr int bayer(int r, int c, int n) {
    if (n == 1) return 0;
    const int h = n / 2;
    const int quadrant = r < h ? (c < h ? 0 : 2) : (c < h ? 3 : 1);
    return 4 * bayer(r % h, c % h, h) + quadrant;
}

// ranks[e] is the rank of the cell stored as entry e.
template <int N> constexpr std::array<std::int16_t, 3 * N> table(const std::array<int, N>& ranks) {
    std::array<std::int16_t, 3 * N> t{};
    for (int e = 0; e < N; ++e) {
        t[e] = entry(ranks[e], N, levels_red);
        t[N + e] = entry(ranks[e], N, levels_green);
        t[2 * N + e] = entry(ranks[e], N, levels_blue);
    }
    return t;
}

// 8 x 8 and 4 x 4 regions: cell (r, c) is entry side * r + c.
template <int Side> constexpr std::array<int, Side * Side> square_ranks() {
    std::array<int, Side * Side> a{};
    for (int r = 0; r < Side; ++r)
        for (int c = 0; c < Side; ++c)
            a[Side * r + c] = bayer(r, c, Side);
    return a;
}

// 4 lines of 8: the two 4 x 4 halves interleave the 4 x 4 matrix (rank
// 2 * B4(r, c mod 4) + c div 4); cell (r, c) is entry 16 * (c div 4) + 4r + c mod 4.
constexpr std::array<int, 32> ranks_4x8() {
    std::array<int, 32> a{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[16 * (c / 4) + 4 * r + c % 4] = 2 * bayer(r, c % 4, 4) + c / 4;
    return a;
}

// 8 lines of 16: this fixed matrix, rows from the top.  It is not a permutation
// of 0 ... 127 (24, 31, 32, 67 and 69 occur twice; 34, 37, 39, 91 and 92 never):
// the pictures this program has always produced follow it as it stands.
// Cell (r, c) is entry 64 * (c div 8) + 8r + c mod 8.
constexpr int ranks_8x16_rows[8][16] = {
    {0, 64, 16, 80, 4, 68, 20, 84, 2, 66, 18, 82, 6, 70, 22, 86},
    {96, 32, 112, 48, 100, 36, 116, 52, 98, 24, 114, 50, 102, 38, 118, 54},
    {24, 88, 8, 72, 28, 32, 12, 76, 26, 90, 10, 74, 30, 94, 14, 78},
    {120, 56, 104, 40, 124, 60, 108, 44, 122, 58, 106, 42, 126, 62, 110, 46},
    {3, 67, 19, 83, 7, 71, 23, 87, 1, 65, 17, 81, 5, 69, 21, 85},
    {99, 35, 119, 51, 103, 69, 115, 55, 97, 33, 113, 49, 101, 67, 117, 53},
    {27, 31, 11, 75, 31, 95, 15, 79, 25, 89, 9, 73, 29, 93, 13, 77},
    {123, 59, 107, 43, 127, 63, 111, 47, 121, 57, 105, 41, 125, 61, 109, 45},
};
constexpr std::array<int, 128> ranks_8x16() {
    std::array<int, 128> a{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
            a[64 * (c / 8) + 8 * r + c % 8] = ranks_8x16_rows[r][c];
    return a;
}

} // namespace dither

inline constexpr std::array<std::int16_t, 192> d64 = dither::table<64>(dither::square_ranks<8>());
inline constexpr std::array<std::int16_t, 48> d16 = dither::table<16>(dither::square_ranks<4>());
inline constexpr std::array<std::int16_t, 96> d32 = dither::table<32>(dither::ranks_4x8());
inline constexpr std::array<std::int16_t, 384> d128 = dither::table<128>(dither::ranks_8x16());

} // namespace krv

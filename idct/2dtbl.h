// The constant multipliers of the inverse DCTs.  A product by one of the 19
// fixed constants is two byte-indexed look-ups and one 16-bit addition: the
// low byte of the value indexes the _L table, its (signed) high byte the _H
// table.  Names: Co for the 2-point level (angle pi/4), Coo for the 4-point
// level (odd multiples of pi/8), Cooo for the 8-point level (odd multiples of
// pi/16); two digits stand for the product of two single constants.
//
// Every table follows one rule, for the pair's constant c:
//   _L[l] = floor(c*l + 0.5),                      l = 0 ... 255 (unsigned low byte)
//   _H[k] = floor(256*c*s + 0.5) clamped to int16, s = k or k - 256 (signed high byte)
#pragma once
#include <array>
#include <cstdint>

namespace krv {

using ByteTable = std::array<std::int16_t, 256>;

extern const ByteTable Co1_L, Co1_H;       // 1 / (2 cos(pi/4)) = 1/sqrt(2)
extern const ByteTable Coo1_L, Coo1_H;     // 1 / (2 cos(pi/8))
extern const ByteTable Coo3_L, Coo3_H;     // 1 / (2 cos(3pi/8))
extern const ByteTable Coo11_L, Coo11_H;   // Coo1 * Coo1
extern const ByteTable Coo33_L, Coo33_H;   // Coo3 * Coo3
extern const ByteTable Cooo1_L, Cooo1_H;   // 1 / (2 cos(pi/16))
extern const ByteTable Cooo3_L, Cooo3_H;   // 1 / (2 cos(3pi/16))
extern const ByteTable Cooo5_L, Cooo5_H;   // 1 / (2 cos(5pi/16))
extern const ByteTable Cooo7_L, Cooo7_H;   // 1 / (2 cos(7pi/16))
extern const ByteTable Cooo11_L, Cooo11_H; // Cooo1 * Cooo1
extern const ByteTable Cooo13_L, Cooo13_H; // Cooo1 * Cooo3
extern const ByteTable Cooo15_L, Cooo15_H; // Cooo1 * Cooo5
extern const ByteTable Cooo17_L, Cooo17_H; // Cooo1 * Cooo7 (= Coo3)
extern const ByteTable Cooo33_L, Cooo33_H; // Cooo3 * Cooo3
extern const ByteTable Cooo35_L, Cooo35_H; // Cooo3 * Cooo5 (= Coo1)
extern const ByteTable Cooo37_L, Cooo37_H; // Cooo3 * Cooo7
extern const ByteTable Cooo55_L, Cooo55_H; // Cooo5 * Cooo5
extern const ByteTable Cooo57_L, Cooo57_H; // Cooo5 * Cooo7
extern const ByteTable Cooo77_L, Cooo77_H; // Cooo7 * Cooo7

// One constant: its two tables.
struct ProductPair {
    const ByteTable& L;
    const ByteTable& H;

    // T(v) = L[low byte] + H[high byte], modulo 2^16.  Within range this is c*v
    // to one unit; beyond it the clamped high entry plus the low entry can wrap,
    // and the transforms are defined with exactly that arithmetic.
    std::int16_t operator()(std::int16_t v) const {
        const auto u = static_cast<std::uint16_t>(v);
        return static_cast<std::int16_t>(L[u & 0xFF] + H[u >> 8]);
    }
};

inline constexpr ProductPair Co1{Co1_L, Co1_H}, Coo1{Coo1_L, Coo1_H}, Coo3{Coo3_L, Coo3_H},
    Coo11{Coo11_L, Coo11_H}, Coo33{Coo33_L, Coo33_H}, Cooo1{Cooo1_L, Cooo1_H},
    Cooo3{Cooo3_L, Cooo3_H}, Cooo5{Cooo5_L, Cooo5_H}, Cooo7{Cooo7_L, Cooo7_H},
    Cooo11{Cooo11_L, Cooo11_H}, Cooo13{Cooo13_L, Cooo13_H}, Cooo15{Cooo15_L, Cooo15_H},
    Cooo17{Cooo17_L, Cooo17_H}, Cooo33{Cooo33_L, Cooo33_H}, Cooo35{Cooo35_L, Cooo35_H},
    Cooo37{Cooo37_L, Cooo37_H}, Cooo55{Cooo55_L, Cooo55_H}, Cooo57{Cooo57_L, Cooo57_H},
    Cooo77{Cooo77_L, Cooo77_H};

// The 19 pairs in their order; a pair's place in it is its number.
inline constexpr int kPairs = 19;
inline constexpr const ProductPair* ProductPairs[kPairs] = {
    &Co1,    &Coo1,   &Coo3,   &Coo11,  &Coo33,  &Cooo1,  &Cooo3,  &Cooo5,  &Cooo7, &Cooo11,
    &Cooo13, &Cooo15, &Cooo17, &Cooo33, &Cooo35, &Cooo37, &Cooo55, &Cooo57, &Cooo77};

// The pairs' numbers by name, for code that picks a pair at compile time
// (comparing the pairs' addresses is not a constant expression everywhere).
namespace pair {
enum : int {
    Co1,
    Coo1,
    Coo3,
    Coo11,
    Coo33,
    Cooo1,
    Cooo3,
    Cooo5,
    Cooo7,
    Cooo11,
    Cooo13,
    Cooo15,
    Cooo17,
    Cooo33,
    Cooo35,
    Cooo37,
    Cooo55,
    Cooo57,
    Cooo77
};

// The constants of the n-point level: row (or column) constant k, and the
// product of row constant y and column constant x as one table (at n = 2
// that product is exactly 1/2, a rounded halving, and has no table).
constexpr int single(int n, int k) {
    constexpr int c4[2] = {Coo1, Coo3};
    constexpr int c8[4] = {Cooo1, Cooo3, Cooo5, Cooo7};
    return n == 2 ? Co1 : n == 4 ? c4[k] : c8[k];
}
constexpr int cross(int n, int y, int x) {
    constexpr int c4[2][2] = {{Coo11, Co1}, {Co1, Coo33}};
    constexpr int c8[4][4] = {{Cooo11, Cooo13, Cooo15, Cooo17},
                              {Cooo13, Cooo33, Cooo35, Cooo37},
                              {Cooo15, Cooo35, Cooo55, Cooo57},
                              {Cooo17, Cooo37, Cooo57, Cooo77}};
    return n == 4 ? c4[y][x] : c8[y][x];
}
} // namespace pair

} // namespace krv

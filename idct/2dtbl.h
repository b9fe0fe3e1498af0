// The constant multipliers of the inverse DCTs.  A product by one of the 19
// fixed constants is two byte-indexed look-ups and one 16-bit addition: the
// low byte of the value indexes the _L table, its (signed) high byte the _H
// table.  Names: Co for the 2-point level (angle pi/4), Coo for the 4-point
// level (odd multiples of pi/8), Cooo for the 8-point level (odd multiples of
// pi/16); two digits stand for the product of two single constants.
#pragma once
#include <cstdint>

namespace krv {

// One constant c as a pair of tables, built by the rule
//   L[l] = floor(c*l + 0.5),                          l = 0 ... 255 (unsigned low byte)
//   H[k] = floor(256*c*s + 0.5) clamped to int16,      s = k or k - 256 (signed high byte)
struct ProductTable {
    std::int16_t L[256];
    std::int16_t H[256];

    // T(v) = L[low byte] + H[high byte], modulo 2^16.  Within range this is c*v
    // to one unit; beyond it the clamped high entry plus the low entry can wrap,
    // and the transforms are defined with exactly that arithmetic.
    std::int16_t operator()(std::int16_t v) const {
        const auto u = static_cast<std::uint16_t>(v);
        return static_cast<std::int16_t>(L[u & 0xFF] + H[u >> 8]);
    }
};

// The 19 pairs, laid out one after another in this order (so that one base
// address reaches all 38 tables), and each under its own name.
extern const ProductTable ProductTables[19];
inline constexpr const ProductTable& Co1 = ProductTables[0];     // 1 / (2 cos(pi/4)) = 1/sqrt(2)
inline constexpr const ProductTable& Coo1 = ProductTables[1];    // 1 / (2 cos(pi/8))
inline constexpr const ProductTable& Coo3 = ProductTables[2];    // 1 / (2 cos(3pi/8))
inline constexpr const ProductTable& Coo11 = ProductTables[3];   // Coo1 * Coo1
inline constexpr const ProductTable& Coo33 = ProductTables[4];   // Coo3 * Coo3
inline constexpr const ProductTable& Cooo1 = ProductTables[5];   // 1 / (2 cos(pi/16))
inline constexpr const ProductTable& Cooo3 = ProductTables[6];   // 1 / (2 cos(3pi/16))
inline constexpr const ProductTable& Cooo5 = ProductTables[7];   // 1 / (2 cos(5pi/16))
inline constexpr const ProductTable& Cooo7 = ProductTables[8];   // 1 / (2 cos(7pi/16))
inline constexpr const ProductTable& Cooo11 = ProductTables[9];  // Cooo1 * Cooo1
inline constexpr const ProductTable& Cooo13 = ProductTables[10]; // Cooo1 * Cooo3
inline constexpr const ProductTable& Cooo15 = ProductTables[11]; // Cooo1 * Cooo5
inline constexpr const ProductTable& Cooo17 = ProductTables[12]; // Cooo1 * Cooo7 (= Coo3)
inline constexpr const ProductTable& Cooo33 = ProductTables[13]; // Cooo3 * Cooo3
inline constexpr const ProductTable& Cooo35 = ProductTables[14]; // Cooo3 * Cooo5 (= Coo1)
inline constexpr const ProductTable& Cooo37 = ProductTables[15]; // Cooo3 * Cooo7
inline constexpr const ProductTable& Cooo55 = ProductTables[16]; // Cooo5 * Cooo5
inline constexpr const ProductTable& Cooo57 = ProductTables[17]; // Cooo5 * Cooo7
inline constexpr const ProductTable& Cooo77 = ProductTables[18]; // Cooo7 * Cooo7

// The 38 tables under their own names.
using ByteTable = const std::int16_t[256];
inline constexpr ByteTable& Co1_L = Co1.L;
inline constexpr ByteTable& Co1_H = Co1.H;
inline constexpr ByteTable& Coo1_L = Coo1.L;
inline constexpr ByteTable& Coo1_H = Coo1.H;
inline constexpr ByteTable& Coo3_L = Coo3.L;
inline constexpr ByteTable& Coo3_H = Coo3.H;
inline constexpr ByteTable& Coo11_L = Coo11.L;
inline constexpr ByteTable& Coo11_H = Coo11.H;
inline constexpr ByteTable& Coo33_L = Coo33.L;
inline constexpr ByteTable& Coo33_H = Coo33.H;
inline constexpr ByteTable& Cooo1_L = Cooo1.L;
inline constexpr ByteTable& Cooo1_H = Cooo1.H;
inline constexpr ByteTable& Cooo3_L = Cooo3.L;
inline constexpr ByteTable& Cooo3_H = Cooo3.H;
inline constexpr ByteTable& Cooo5_L = Cooo5.L;
inline constexpr ByteTable& Cooo5_H = Cooo5.H;
inline constexpr ByteTable& Cooo7_L = Cooo7.L;
inline constexpr ByteTable& Cooo7_H = Cooo7.H;
inline constexpr ByteTable& Cooo11_L = Cooo11.L;
inline constexpr ByteTable& Cooo11_H = Cooo11.H;
inline constexpr ByteTable& Cooo13_L = Cooo13.L;
inline constexpr ByteTable& Cooo13_H = Cooo13.H;
inline constexpr ByteTable& Cooo15_L = Cooo15.L;
inline constexpr ByteTable& Cooo15_H = Cooo15.H;
inline constexpr ByteTable& Cooo17_L = Cooo17.L;
inline constexpr ByteTable& Cooo17_H = Cooo17.H;
inline constexpr ByteTable& Cooo33_L = Cooo33.L;
inline constexpr ByteTable& Cooo33_H = Cooo33.H;
inline constexpr ByteTable& Cooo35_L = Cooo35.L;
inline constexpr ByteTable& Cooo35_H = Cooo35.H;
inline constexpr ByteTable& Cooo37_L = Cooo37.L;
inline constexpr ByteTable& Cooo37_H = Cooo37.H;
inline constexpr ByteTable& Cooo55_L = Cooo55.L;
inline constexpr ByteTable& Cooo55_H = Cooo55.H;
inline constexpr ByteTable& Cooo57_L = Cooo57.L;
inline constexpr ByteTable& Cooo57_H = Cooo57.H;
inline constexpr ByteTable& Cooo77_L = Cooo77.L;
inline constexpr ByteTable& Cooo77_H = Cooo77.H;

} // namespace krv

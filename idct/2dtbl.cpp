// The 38 multiplication tables, computed by the compiler: the constants are
// irrational and no entry comes within 1e-4 of a rounding boundary, so long
// double evaluation of the rule gives every entry exactly, and the tables are
// read-only data like any literal table.
#include "idct/2dtbl.h"

#include <numbers>

namespace krv {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// cos(a) for 0 <= a <= pi/2 by its Taylor series (the last term used is
// below 1e-30, far under long double precision).
constexpr long double cosine(long double a) {
    long double term = 1, sum = 1;
    for (int n = 1; n <= 20; ++n) {
        term *= -a * a / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// 1 / (2 cos(k pi / n)): the constant of the odd multiple k at the n/2-point level.
constexpr long double single(int k, int n) {
    return 1 / (2 * cosine(k * kPi / n));
}

// floor(t + 0.5), saturated to the signed 16-bit range.
constexpr std::int16_t nearest(long double t) {
    const long double r = t + 0.5L;
    auto i = static_cast<long long>(r); // truncates towards zero
    if (static_cast<long double>(i) > r) --i;
    if (i > 32767) return 32767;
    if (i < -32768) return -32768;
    return static_cast<std::int16_t>(i);
}

constexpr ByteTable low(long double c) {
    ByteTable t{};
    for (int l = 0; l < 256; ++l)
        t[l] = nearest(c * l);
    return t;
}
constexpr ByteTable high(long double c) {
    ByteTable t{};
    for (int k = 0; k < 256; ++k)
        t[k] = nearest(256 * c * (k < 128 ? k : k - 256));
    return t;
}

constexpr long double c1 = single(1, 4);
constexpr long double cc1 = single(1, 8), cc3 = single(3, 8);
constexpr long double ccc1 = single(1, 16), ccc3 = single(3, 16), ccc5 = single(5, 16),
                      ccc7 = single(7, 16);

} // namespace

constexpr ByteTable Co1_L = low(c1), Co1_H = high(c1);
constexpr ByteTable Coo1_L = low(cc1), Coo1_H = high(cc1);
constexpr ByteTable Coo3_L = low(cc3), Coo3_H = high(cc3);
constexpr ByteTable Coo11_L = low(cc1 * cc1), Coo11_H = high(cc1 * cc1);
constexpr ByteTable Coo33_L = low(cc3 * cc3), Coo33_H = high(cc3 * cc3);
constexpr ByteTable Cooo1_L = low(ccc1), Cooo1_H = high(ccc1);
constexpr ByteTable Cooo3_L = low(ccc3), Cooo3_H = high(ccc3);
constexpr ByteTable Cooo5_L = low(ccc5), Cooo5_H = high(ccc5);
constexpr ByteTable Cooo7_L = low(ccc7), Cooo7_H = high(ccc7);
constexpr ByteTable Cooo11_L = low(ccc1 * ccc1), Cooo11_H = high(ccc1 * ccc1);
constexpr ByteTable Cooo13_L = low(ccc1 * ccc3), Cooo13_H = high(ccc1 * ccc3);
constexpr ByteTable Cooo15_L = low(ccc1 * ccc5), Cooo15_H = high(ccc1 * ccc5);
constexpr ByteTable Cooo17_L = low(ccc1 * ccc7), Cooo17_H = high(ccc1 * ccc7);
constexpr ByteTable Cooo33_L = low(ccc3 * ccc3), Cooo33_H = high(ccc3 * ccc3);
constexpr ByteTable Cooo35_L = low(ccc3 * ccc5), Cooo35_H = high(ccc3 * ccc5);
constexpr ByteTable Cooo37_L = low(ccc3 * ccc7), Cooo37_H = high(ccc3 * ccc7);
constexpr ByteTable Cooo55_L = low(ccc5 * ccc5), Cooo55_H = high(ccc5 * ccc5);
constexpr ByteTable Cooo57_L = low(ccc5 * ccc7), Cooo57_H = high(ccc5 * ccc7);
constexpr ByteTable Cooo77_L = low(ccc7 * ccc7), Cooo77_H = high(ccc7 * ccc7);

// A few entries that pin the constants and the clamping.
static_assert(Co1_H[128] == -23170 && Co1_L[255] == 180);
static_assert(Cooo77_H[19] == 31949 && Cooo77_H[20] == 32767 && Cooo77_L[255] == 1675);

} // namespace krv

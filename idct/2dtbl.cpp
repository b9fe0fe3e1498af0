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

constexpr ProductTable makeTable(long double c) {
    ProductTable t{};
    for (int l = 0; l < 256; ++l)
        t.L[l] = nearest(c * l);
    for (int k = 0; k < 256; ++k)
        t.H[k] = nearest(256 * c * (k < 128 ? k : k - 256));
    return t;
}

constexpr long double c1 = single(1, 4);
constexpr long double cc1 = single(1, 8), cc3 = single(3, 8);
constexpr long double ccc1 = single(1, 16), ccc3 = single(3, 16), ccc5 = single(5, 16),
                      ccc7 = single(7, 16);

} // namespace

constexpr ProductTable ProductTables[19] = {
    makeTable(c1),         makeTable(cc1),        makeTable(cc3),        makeTable(cc1* cc1),
    makeTable(cc3* cc3),   makeTable(ccc1),       makeTable(ccc3),       makeTable(ccc5),
    makeTable(ccc7),       makeTable(ccc1* ccc1), makeTable(ccc1* ccc3), makeTable(ccc1* ccc5),
    makeTable(ccc1* ccc7), makeTable(ccc3* ccc3), makeTable(ccc3* ccc5), makeTable(ccc3* ccc7),
    makeTable(ccc5* ccc5), makeTable(ccc5* ccc7), makeTable(ccc7* ccc7),
};

// A few entries that pin the constants and the clamping.
static_assert(Co1_H[128] == -23170 && Co1_L[255] == 180);
static_assert(Cooo77_H[19] == 31949 && Cooo77_H[20] == 32767 && Cooo77_L[255] == 1675);

} // namespace krv

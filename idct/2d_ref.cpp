// The reference inverse DCTs: the two-dimensional form of B. G. Lee's
// recursive fast cosine transform written the way it reads.  The N-point
// kernel K_N pre-adds the odd rows and columns, splits the array by row and
// column parity into four N/2-point problems, solves them, and recombines the
// four results with butterflies in which every value meets at most one
// constant: a row constant, a column constant, or their product from one
// table.  Every constant product is the two table look-ups; 1/2 is a rounded
// halving.  All arithmetic is 16-bit and wraps.
#include "idct/2d.h"

#include "idct/2dtbl.h"

namespace krv::reference {
namespace {

using i16 = std::int16_t;

i16 add(i16 a, i16 b) {
    return static_cast<i16>(a + b);
}
i16 sub(i16 a, i16 b) {
    return static_cast<i16>(a - b);
}
// h(v) = (v + 1) >> 1, the addition in 16 bits.
i16 half(i16 v) {
    return static_cast<i16>(add(v, 1) >> 1);
}

// The row (or column) constant of index k at the n-point level.
const ProductPair& single(int n, int k) {
    static const ProductPair* const c4[2] = {&Coo1, &Coo3};
    static const ProductPair* const c8[4] = {&Cooo1, &Cooo3, &Cooo5, &Cooo7};
    return n == 2 ? Co1 : n == 4 ? *c4[k] : *c8[k];
}

// Row constant y times column constant x, as one table product; at n = 2 the
// product is exactly 1/2, a rounded halving.
i16 cross(int n, int y, int x, i16 v) {
    static const ProductPair* const c4[2][2] = {{&Coo11, &Co1}, {&Co1, &Coo33}};
    static const ProductPair* const c8[4][4] = {{&Cooo11, &Cooo13, &Cooo15, &Cooo17},
                                                {&Cooo13, &Cooo33, &Cooo35, &Cooo37},
                                                {&Cooo15, &Cooo35, &Cooo55, &Cooo57},
                                                {&Cooo17, &Cooo37, &Cooo57, &Cooo77}};
    if (n == 2) return half(v);
    return n == 4 ? (*c4[y][x])(v) : (*c8[y][x])(v);
}

// An n x n array (n <= 8), row-major with stride n.
struct Square {
    int n;
    i16 a[64];
    i16& at(int i, int j) { return a[n * i + j]; }
    i16 at(int i, int j) const { return a[n * i + j]; }
};

// a[j] += a[j - 2] for every odd j from n - 1 down to 3, along rows, then
// along columns; working down from the top index, each sum takes the old value.
void preAdd(Square& s) {
    for (int i = 0; i < s.n; ++i)
        for (int j = s.n - 1; j >= 3; j -= 2)
            s.at(i, j) = add(s.at(i, j), s.at(i, j - 2));
    for (int j = 0; j < s.n; ++j)
        for (int i = s.n - 1; i >= 3; i -= 2)
            s.at(i, j) = add(s.at(i, j), s.at(i - 2, j));
}

// P_pq[i][j] = a[2i + p][2j + q].
Square part(const Square& s, int p, int q) {
    Square r{s.n / 2, {}};
    for (int i = 0; i < r.n; ++i)
        for (int j = 0; j < r.n; ++j)
            r.at(i, j) = s.at(2 * i + p, 2 * j + q);
    return r;
}

// The butterflies that join the four half-size results into the n x n output.
Square combine(int n, const Square r[2][2]) {
    Square out{n, {}};
    for (int y = 0; y < n / 2; ++y)
        for (int x = 0; x < n / 2; ++x) {
            const i16 r00 = r[0][0].at(y, x);
            const i16 t01 = single(n, x)(r[0][1].at(y, x));
            const i16 t10 = single(n, y)(r[1][0].at(y, x));
            const i16 t11 = cross(n, y, x, r[1][1].at(y, x));
            const i16 a = add(r00, t01), b = sub(r00, t01);
            const i16 p = add(t10, t11), q = sub(t10, t11);
            out.at(y, x) = add(a, p);
            out.at(y, n - 1 - x) = add(b, q);
            out.at(n - 1 - y, x) = sub(a, p);
            out.at(n - 1 - y, n - 1 - x) = sub(b, q);
        }
    return out;
}

// K_2 written out: e0 = a00 + Co1(a01), e1 = a00 - Co1(a01),
// f0 = Co1(a10) + h(a11), f1 = Co1(a10) - h(a11).
Square kernel2(const Square& a) {
    const i16 e0 = add(a.at(0, 0), Co1(a.at(0, 1))), e1 = sub(a.at(0, 0), Co1(a.at(0, 1)));
    const i16 f0 = add(Co1(a.at(1, 0)), half(a.at(1, 1)));
    const i16 f1 = sub(Co1(a.at(1, 0)), half(a.at(1, 1)));
    return Square{2, {add(e0, f0), add(e1, f1), sub(e0, f0), sub(e1, f1)}};
}

// K_N.
Square kernel(Square in) {
    if (in.n == 2) return kernel2(in);
    preAdd(in);
    Square r[2][2];
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q)
            r[p][q] = kernel(part(in, p, q));
    return combine(in.n, r);
}

} // namespace

void fidct8x8(std::int16_t* x) {
    Square s{8, {}};
    for (int i = 0; i < 64; ++i)
        s.a[i] = x[i];
    // The factors lambda(0) = 1/sqrt(2): once on row 0 and column 0, twice
    // (exactly 1/2) on the DC entry.
    s.a[0] = half(s.a[0]);
    for (int k = 1; k < 8; ++k) {
        s.at(0, k) = Co1(s.at(0, k));
        s.at(k, 0) = Co1(s.at(k, 0));
    }
    const Square o = kernel(s);
    for (int i = 0; i < 64; ++i)
        x[i] = static_cast<i16>(o.a[i] >> 2);
}

void fidct4x4(std::int16_t* x) {
    Square s{4, {}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s.at(i, j) = x[8 * i + j];
    const Square o = kernel(s);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            x[8 * i + j] = o.a[4 * i + j];
}

void fidct2x2(std::int16_t* x) {
    const Square o = kernel(Square{2, {x[0], x[1], x[8], x[9]}});
    x[0] = o.a[0];
    x[1] = o.a[1];
    x[8] = o.a[2];
    x[9] = o.a[3];
}

} // namespace krv::reference

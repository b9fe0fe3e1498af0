// The block decoder of the fast kernel sets: whole coefficients from the
// look-up rows of the fast Huffman path (decoder/tables/huffman_fast.h) while the
// bits are in the register, the reference reader for the rest of a block
// where they are not; the dequantisation in vectors and the set's transform.
#include "common/kernel_set.h"
#include "common/state.h"
#include "decoder/entropy/bits.h"
#include "decoder/entropy/block.h"
#include "decoder/entropy/cursor.h"
#include "decoder/tables/huffman_fast.h"
#include "idct/2d.h"

KRV_SET_BEGIN
#include "decoder/entropy/register_fast.h"

namespace {

using coef::ac_coefficients;
using coef::AcResult;
using coef::clear;
using coef::dc_difference;
using coef::each_row;

typedef std::uint16_t URow __attribute__((vector_size(16)));
typedef std::int16_t Quarter __attribute__((vector_size(8)));
typedef std::uint16_t UQuarter __attribute__((vector_size(8)));

} // namespace

// Dequantisation in vectors (entries without a coefficient are 0 and stay
// 0) and the transform; the DC-only fill where there is no AC coefficient.
void reconstruct(const Decode& d, std::int16_t* b, std::uint8_t i, bool dct_needed) {
    const std::uint16_t* const q = d.tables.Q[d.Tqi[i]];
    if (!dct_needed || d.half_size == 3) {
        // At an eighth the sample is the dequantised DC value alone.
        const auto w = static_cast<std::int16_t>(static_cast<std::int16_t>(b[0] * q[0]) >> 3);
        const int n = 8 >> d.half_size;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                b[8 * y + x] = w;
    } else if (d.half_size == 2) {
        for (int p : {0, 1, 8, 9})
            b[p] = static_cast<std::int16_t>(static_cast<std::int16_t>(b[p] * q[p]) >> 3);
        KRV_SET::fidct2x2(b);
    } else if (d.half_size) {
        // The products' low 16 bits (unsigned lanes wrap), then the
        // arithmetic shift of the signed value.
        for (int y = 0; y < 4; ++y) {
            UQuarter v, m;
            std::memcpy(&v, b + 8 * y, sizeof v);
            std::memcpy(&m, q + 8 * y, sizeof m);
            const Quarter s = reinterpret_cast<Quarter>(v * m) >> 3;
            std::memcpy(b + 8 * y, &s, sizeof s);
        }
        KRV_SET::fidct4x4(b);
    } else {
        each_row([b, q](int r) {
            URow v, m;
            std::memcpy(&v, b + 8 * r, sizeof v);
            std::memcpy(&m, q + 8 * r, sizeof m);
            v *= m;
            std::memcpy(b + 8 * r, &v, sizeof v);
        });
        KRV_SET::fidct8x8(b);
    }
}

bool decode_coefficients(Decode& d, std::uint8_t i, std::uint8_t j) {
    // The register is used while it holds whole symbols: a plain run of the
    // buffer ahead.  Where it does not, the reference reader takes one symbol
    // (across a stuffed byte, a refill, a marker or a long or bad code) and
    // the register starts again after it.
    fast::Cursor& c = d.last_cursor;
    if (!c.current(d)) c.begin(d);
    std::int16_t z;
    if (!c.active() || !dc_difference(d.tables, c.reg(), d.Td[j], z)) {
        z = reference::dc_difference(d, d.Td[j]);
        c.begin(d);
    }
    std::int16_t* const b = d.zz;
    d.pred[i] = static_cast<std::int16_t>(d.pred[i] + z);
    clear(b);
    b[0] = d.pred[i];
    bool stored = false;
    unsigned k = 1;
    while (k < 64) {
        if (c.active()) {
            const AcResult ac = ac_coefficients(d.tables, c.reg(), b, d.Ta[j], k);
            stored = stored || ac.stored;
            k = ac.k;
            c.commit(d);
            if (ac.complete) break;
        }
        k = reference::ac_symbol(d, b, d.Ta[j] + 4, k, stored);
        c.begin(d);
    }
    c.commit(d);
    d.zz += 64;
    return stored;
}

void Decode_Block(Decode& d, std::uint8_t i, std::uint8_t j) {
    std::int16_t* const b = d.zz;
    const bool dct_needed = decode_coefficients(d, i, j);
    if (d.must_decode[i]) reconstruct(d, b, i, dct_needed);
}

KRV_SET_END

// The reference block decoder: T.81 F.2.2 step by step over decode, receive
// and extend, then the dequantisation and reconstruction of the block.
#include "decoder/entropy/block.h"

#include "common/state.h"
#include "decoder/entropy/bits.h"
#include "idct/2d.h"

namespace krv::reference {

std::int16_t dc_difference(Decode& d, int l) {
    select_table(d, l);
    const std::uint8_t T = decode(d);
    std::int16_t z = receive(d, T);
    if (T != 0) z = extend(z, T);
    return z;
}

unsigned ac_symbol(Decode& d, std::int16_t* b, int l, unsigned k, bool& stored) {
    select_table(d, l);
    const std::uint8_t RS = decode(d);
    const std::uint8_t ssss = RS & 0x0F;
    const std::uint8_t R = RS >> 4;
    if (ssss == 0) return R == 15 ? k + 16 : 64; // sixteen zeros, or the end of the block
    k += R;
    // The value bits follow their symbol even where the run carries the
    // position past the block's last (damaged data): they are read, so that
    // the blocks after it stay in step, and the coefficient, which has no
    // place, is dropped.
    const std::int16_t z = extend(receive(d, ssss), ssss);
    if (k > 63) return 64;
    b[zag_zig[k]] = z;
    stored = true;
    return k + 1;
}

bool decode_ac(Decode& d, std::int16_t* b, int l, unsigned k) {
    bool stored = false;
    while (k < 64)
        k = ac_symbol(d, b, l, k, stored);
    return stored;
}

void reconstruct(const Decode& d, std::int16_t* b, std::uint8_t i, bool dct_needed) {
    const std::uint16_t* const q = d.tables.Q[d.Tqi[i]];
    auto times = [](std::int16_t v, std::uint16_t m) {
        return static_cast<std::int16_t>(v * m); // the low 16 bits, signed
    };
    // The side of the block's samples: 8, 4 at half size, 2 at a quarter and
    // the DC value alone at an eighth.  Below full size the corner's
    // coefficients are dequantised and divided by 8.
    const int n = 8 >> d.half_size;
    if (!dct_needed) {
        const auto w = static_cast<std::int16_t>(times(b[0], q[0]) >> 3);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                b[8 * y + x] = w;
        return;
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::int16_t& e = b[8 * y + x];
            if (e == 0) continue;
            e = d.half_size ? static_cast<std::int16_t>(times(e, q[8 * y + x]) >> 3)
                            : times(e, q[8 * y + x]);
        }
    if (d.half_size == 0)
        reference::fidct8x8(b);
    else if (d.half_size == 1)
        reference::fidct4x4(b);
    else if (d.half_size == 2)
        reference::fidct2x2(b);
}

bool decode_coefficients(Decode& d, std::uint8_t i, std::uint8_t j) {
    std::int16_t* const b = d.zz;
    d.pred[i] = static_cast<std::int16_t>(d.pred[i] + dc_difference(d, d.Td[j]));
    b[0] = d.pred[i];
    for (int e = 1; e < 64; ++e)
        b[e] = 0;
    const bool dct_needed = decode_ac(d, b, d.Ta[j] + 4, 1);
    d.zz += 64;
    return dct_needed;
}

void Decode_Block(Decode& d, std::uint8_t i, std::uint8_t j) {
    std::int16_t* const b = d.zz;
    const bool dct_needed = decode_coefficients(d, i, j);
    if (d.must_decode[i]) reconstruct(d, b, i, dct_needed);
}

} // namespace krv::reference

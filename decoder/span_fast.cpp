// The decoding of spans (common/span.h) in the fast kernel sets: the same
// register-level pieces as the block decoder of the driver's reader, over a
// register that runs through the whole span, since a span has no stuffed
// byte and no marker left in it.
#include "common/kernel_set.h"
#include "common/span.h"
#include "common/state.h"
#include "decoder/bits.h"
#include "decoder/block.h"
#include "decoder/huffman_fast.h"
#include "decoder/span.h"

KRV_SET_BEGIN
#include "decoder/register_fast.h"

namespace {

using coef::Register;

// The register over the span's bytes from bit `bit` on.
Register at_bit(const span::Input& in, std::uint64_t bit) {
    Register r;
    r.limit = in.data + in.size;
    r.p = bit / 8 < in.size ? in.data + bit / 8 : r.limit;
    r.fill();
    const auto skip = static_cast<unsigned>(bit % 8);
    if (skip <= r.nb) r.skip(skip);
    return r;
}

std::uint64_t bit_of(const span::Input& in, const Register& r) {
    return static_cast<std::uint64_t>(r.p - in.data) * 8 - r.nb;
}

// The blocks of one MCU, as Decode_MCU takes them: each block's coefficients
// into the next 64 entries at b, the DC predictions in pred moved on.  keep:
// each block is cleared first and reconstructed after, as the writers take
// it.  False where the register does not hold the MCU whole.
template <bool keep>
[[gnu::always_inline]] inline bool one_mcu(Register& r, std::int16_t* pred, std::int16_t* b) {
    for (std::uint8_t sc = 0; sc < Ns; ++sc) {
        const std::uint8_t fc = s2f[sc];
        for (std::uint8_t n = 0; n < nb[fc]; ++n) {
            std::int16_t z;
            if (!coef::dc_difference(r, Td[sc], z)) return false;
            pred[fc] = static_cast<std::int16_t>(pred[fc] + z);
            if constexpr (keep) coef::clear(b);
            b[0] = pred[fc];
            const coef::AcResult ac = coef::ac_coefficients(r, b, Ta[sc], 1);
            if (!ac.complete) return false;
            if constexpr (keep) {
                if (must_decode[fc]) reconstruct(b, fc, ac.stored);
                b += 64;
            }
        }
    }
    return true;
}

} // namespace

std::uint32_t parse(const span::Input& in, const span::Plan& plan, span::Mark* marks) {
    alignas(32) std::int16_t scratch[64];
    std::uint64_t start = plan.start_bit;
    // A parse begun at a guess that meets a code matching nothing within its
    // first head MCUs was out of step: it begins again at the next byte.
    for (int attempt = 0;; ++attempt) {
        Register r = at_bit(in, start);
        span::Mark m{start, 0, {0, 0, 0, 0}};
        std::uint32_t n = 0, tails = 0;
        for (;;) {
            m.bit = bit_of(in, r);
            const bool in_tail = m.bit >= plan.tail_from;
            if (m.mcu < plan.head || (m.mcu & (plan.every - 1)) == 0 || in_tail) {
                marks[n++] = m;
                if (n == plan.capacity) return n;
            }
            if (in_tail && ++tails >= plan.tail) return n;
            if (m.mcu == plan.max_mcus) return n;
            if (!one_mcu<false>(r, m.dc, scratch)) break;
            ++m.mcu;
        }
        if (m.mcu >= plan.head || attempt == 64 || r.p == r.limit) return n;
        start = (start / 8 + 1) * 8;
    }
}

std::uint32_t decode_span(const span::Input& in, span::Mark& at, std::uint32_t mcus) {
    Register r = at_bit(in, at.bit);
    std::int16_t pred_now[4];
    std::memcpy(pred_now, at.dc, sizeof pred_now);
    alignas(32) std::int16_t mcu[10 * 64];
    std::uint32_t done = 0;
    for (; done < mcus && one_mcu<true>(r, pred_now, mcu); ++done) {
        in.write(lpdib, mcu);
        at.bit = bit_of(in, r);
        std::memcpy(at.dc, pred_now, sizeof at.dc);
    }
    at.mcu += done;
    return done;
}

KRV_SET_END

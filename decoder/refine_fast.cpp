// The fast kernels of a band's refinement scan (T.81 G.1.2.3).  The plain
// decoder finds each new coefficient's place by counting through the zero
// positions and applies the correction bits one history position at a time;
// here the place comes from one bit selection over the mask of zero
// positions, and the correction bits of a block, gathered as they come, are
// spread over the positions that were non-zero before the scan at once, so
// that only the coefficients whose bit is 1 are touched.  The bits are read
// in the same order and number as the plain decoder reads them, through the
// same readers, so that the coefficients, the reader's position and any
// message are the same.
#include <immintrin.h>

#include <bit>

#include "common/kernel_set.h"
#include "common/state.h"
#include "decoder/bits.h"
#include "decoder/coefficients.h"
#include "decoder/huffman_fast.h"
#include "decoder/jpg.h"
#include "decoder/refine.h"

KRV_SET_BEGIN
namespace {

#include "decoder/bit_select_fast.h"
#include "decoder/coef_reader.h"

// The bits of v in the opposite order.
inline std::uint64_t reversed(std::uint64_t v) {
#if defined(__clang__)
    return __builtin_bitreverse64(v);
#else
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(v);
#endif
}

struct Band {
    Table t;
    unsigned ss, se;
    std::int16_t p1;
    std::uint64_t positions;  // the band's positions
    std::uint32_t eobrun = 0; // blocks still to pass over in an end-of-band run
};

template <class B> [[gnu::always_inline]] inline void refine_block(Cursor& c, const B& b, Band& s) {
    const std::uint64_t history = b.nonzero() & s.positions;
    const auto total = static_cast<unsigned>(std::popcount(history));
    std::uint64_t bits = 0;
    unsigned taken = 0;
    if (s.eobrun == 0) {
        const std::uint64_t zeros = s.positions & ~history;
        for (unsigned k = s.ss; k <= s.se;) {
            const std::uint8_t RS = symbol(c, s.t);
            const unsigned size = RS & 0x0F, r = RS >> 4;
            if (size == 0 && r != 15) {
                s.eobrun = (1u << r) + static_cast<std::uint16_t>(raw_bits(c, r));
                break;
            }
            std::int16_t value = 0;
            if (size != 0) value = one_bit(c) ? s.p1 : static_cast<std::int16_t>(-s.p1);
            // The (r + 1)-th zero position from k on (k <= Se <= 63); past
            // the band (corrupt data), the rest of the history is read below.
            const unsigned at = select::nth_set(zeros & (~0ull << k), r);
            if (at > s.se) break;
            const unsigned n = at - k - r; // the history positions passed over
            bits = take(c, bits, n);
            taken += n;
            if (value != 0) b.put(at, value);
            k = at + 1;
        }
    }
    bits = take(c, bits, total - taken);
    if (s.eobrun > 0) --s.eobrun;
    if (total == 0) return;
    // The first bit read goes to the lowest history position.
    for (std::uint64_t m = select::deposit(reversed(bits) >> (64 - total), history); m != 0;
         m &= m - 1)
        b.correct(static_cast<unsigned>(std::countr_zero(m)), 1, s.p1);
}

template <class B, unsigned kStride>
std::int16_t refine_blocks(const band::Refinement& r, std::uint32_t from, std::uint32_t n) {
    Reset_decoder();
    Band s{table(r.slot), r.Ss, r.Se, static_cast<std::int16_t>(1 << r.Al), span(r.Ss, r.Se + 1u)};
    Cursor c(false);
    c.begin();
    std::uint32_t col = from % r.scan_cols, row = from / r.scan_cols;
    for (std::uint32_t i = 0; i < n; ++i) {
        refine_block(c, B{r.base + kStride * (std::size_t{row} * r.cols + col)}, s);
        if (screwy != 0) return -1;
        if (++col == r.scan_cols) {
            col = 0;
            ++row;
        }
    }
    c.commit();
    return 0;
}

} // namespace

std::int16_t refine(const band::Refinement& r, std::uint32_t from, std::uint32_t n) {
    switch (r.stride) {
    case ::krv::coef::kMaskBlock:
        return refine_blocks<Mask_block, ::krv::coef::kMaskBlock>(r, from, n);
    case ::krv::coef::kCompactBlock:
        return refine_blocks<Compact_block, ::krv::coef::kCompactBlock>(r, from, n);
    default:
        return refine_blocks<Full_block, ::krv::coef::kFullBlock>(r, from, n);
    }
}

KRV_SET_END

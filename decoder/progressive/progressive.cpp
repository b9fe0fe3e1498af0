#include "decoder/progressive/progressive.h"

#include <algorithm>
#include <cstring>

#include "common/band.h"
#include "common/error.h"
#include "common/kernels.h"
#include "common/state.h"
#include "decoder/entropy/bits.h"
#include "decoder/entropy/cursor.h"
#include "decoder/progressive/band_intervals.h"
#include "decoder/progressive/coefficients.h"
#include "decoder/progressive/frame_threads.h"
#include "decoder/progressive/positions_sse2.h"
#include "decoder/progressive/scan_queue.h"
#include "decoder/segments/segments.h"
#include "decoder/tables/huffman_fast.h"

namespace krv {

void End_frame_process(Decode& d) {
    coef::Release(d);
    d.SOFn = 0xC0;
}

bool Scan_to_coefficients(Decode& d) {
    if (!d.decided) {
        d.decided = true;
        unsigned carried = 0;
        for (int i = 0; i < d.Ns; ++i)
            carried |= 1u << d.s2f[i];
        d.to_coefficients = d.SOFn == 0xC2 || carried != (1u << d.Nf) - 1;
    }
    return d.to_coefficients;
}

namespace {

#include "decoder/progressive/coef_reader.h"

using Block_decoder = void (*)(Cursor& c, std::int16_t* b, std::uint8_t fc, std::uint8_t sc);

std::int16_t dc_difference(Cursor& c, std::uint8_t sc) {
    Decode& d = c.d;
    const std::uint8_t T = symbol(c, table(d, d.Td[sc]));
    const std::int16_t z = raw_bits(c, T);
    return T != 0 ? extend_value(z, T) : z;
}

// T.81 F.2.2: a whole block of a sequential scan, quantised.
template <class B> void sequential(Cursor& c, std::int16_t* p, std::uint8_t fc, std::uint8_t sc) {
    Decode& d = c.d;
    const B b{p};
    d.pred[fc] = static_cast<std::int16_t>(d.pred[fc] + dc_difference(c, sc));
    b.clear();
    b.put(0, d.pred[fc]);
    const Table t = table(d, d.Ta[sc] + 4);
    for (unsigned k = 1; k < 64;) {
        const std::uint8_t RS = symbol(c, t);
        const std::uint8_t ssss = RS & 0x0F, R = RS >> 4;
        if (ssss == 0) {
            if (R != 15) break;
            k += 16;
            continue;
        }
        k += R;
        // A run past the last position ends the block.
        if (k > 63) break;
        b.put(k, extend_value(raw_bits(c, ssss), ssss));
        ++k;
    }
}

// T.81 G.1.2.1: the DC value's bits above Al; then one bit at a time.
template <class B> void dc_first(Cursor& c, std::int16_t* p, std::uint8_t fc, std::uint8_t sc) {
    Decode& d = c.d;
    d.pred[fc] = static_cast<std::int16_t>(d.pred[fc] + dc_difference(c, sc));
    B{p}.put(0, scaled(d.pred[fc], d.Al));
}

template <class B> void dc_refine(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t) {
    Decode& d = c.d;
    const B b{p};
    if (one_bit(c)) b.put(0, static_cast<std::int16_t>(b.dc() | (1 << d.Al)));
}

// T.81 G.1.2.2: a band's first scan, with end-of-band runs over blocks.
template <class B> void ac_first(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t sc) {
    Decode& d = c.d;
    const B b{p};
    if (d.EOBRUN > 0) {
        --d.EOBRUN;
        return;
    }
    const unsigned se = d.Se, al = d.Al;
    const Table t = table(d, d.Ta[sc] + 4);
    for (unsigned k = d.Ss; k <= se;) {
        const std::uint8_t RS = symbol(c, t);
        const std::uint8_t s = RS & 0x0F, r = RS >> 4;
        if (s == 0) {
            if (r == 15) {
                k += 16;
                continue;
            }
            // This block is the first of the run.
            d.EOBRUN = (1u << r) - 1 + static_cast<std::uint16_t>(raw_bits(c, r));
            return;
        }
        k += r;
        if (k > se) return; // a run past the band: corrupt data
        b.put(k, scaled(extend_value(raw_bits(c, s), s), al));
        ++k;
    }
}

// The position of bit r + 1 (counting from the least significant bit) of
// those set in m, or 64 where fewer are set; without branches, over the
// running counts of the bits of each byte.
constexpr std::uint64_t kBytes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
struct Byte_select {
    std::uint8_t at[256][8] = {};
    constexpr Byte_select() {
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned bit = 0, n = 0; bit < 8; ++bit)
                if (v >> bit & 1) at[v][n++] = static_cast<std::uint8_t>(bit);
    }
};
constexpr Byte_select byte_select;

[[gnu::always_inline]] inline unsigned select_bit(std::uint64_t m, unsigned r) {
    std::uint64_t c = m - ((m >> 1) & 0x5555555555555555ull);
    c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
    c = ((c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Full) * kBytes; // byte i: bits in bytes 0 .. i
    // The bytes whose running count is at most r lie before the one wanted.
    const std::uint64_t before = (((kBytes * r) | kTops) - c) & kTops;
    const unsigned j = static_cast<unsigned>(((before >> 7) * kBytes) >> 56);
    // j = 8: fewer than r + 1 bits are set.
    const unsigned jj = j & 7;
    const unsigned done = static_cast<unsigned>(((c << 8) >> (8 * jj)) & 0xFF);
    const unsigned at = 8 * jj + byte_select.at[(m >> (8 * jj)) & 0xFF][(r - done) & 7];
    return j >= 8 ? 64 : at;
}

// T.81 G.1.2.3: the correction bits of a block, `n` of them, the first most
// significant, one for each coefficient of `history` (non-zero before this
// scan) in order: a bit of 1 moves the magnitude up by p1.
template <class B>
void correct(const B& b, std::uint64_t history, std::uint64_t bits, unsigned n, std::int16_t p1) {
    for (std::uint64_t m = history; m != 0 && n > 0; m &= m - 1)
        b.correct(static_cast<unsigned>(__builtin_ctzll(m)), static_cast<unsigned>(bits >> --n & 1),
                  p1);
}

// T.81 G.1.2.3: a band's refinement.  A new coefficient is +-1 at bit Al in
// the (r+1)-th position from k on that no earlier scan made non-zero; the
// coefficients passed over, and those of the rest of the band in an
// end-of-band run, get correction bits.  These are gathered as they come
// and applied at the end of the block: positions beyond k keep their values
// until k passes them, and a new coefficient lies where there was none.
template <class B> void ac_refine(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t sc) {
    Decode& d = c.d;
    const B b{p};
    const unsigned se = d.Se;
    const auto p1 = static_cast<std::int16_t>(1 << d.Al);
    const std::uint64_t band = span(d.Ss, se + 1);
    const std::uint64_t history = b.nonzero() & band;
    const unsigned total = ones(history);
    std::uint64_t bits = 0;
    unsigned k = d.Ss, taken = 0;
    if (d.EOBRUN == 0) {
        const Table t = table(d, d.Ta[sc] + 4);
        while (k <= se) {
            const std::uint8_t RS = symbol(c, t);
            const std::uint8_t s = RS & 0x0F, r = RS >> 4;
            if (s == 0 && r != 15) {
                d.EOBRUN = (1u << r) + static_cast<std::uint16_t>(raw_bits(c, r));
                break;
            }
            std::int16_t value = 0;
            if (s != 0) value = one_bit(c) ? p1 : static_cast<std::int16_t>(-p1);
            const std::uint64_t zeros = band & ~history & (~0ull << (k & 63)); // k <= Se <= 63
            const unsigned at = select_bit(zeros, r);
            // Passed over: r zero positions, the others non-zero ones; past
            // the band (corrupt data), every non-zero one that is left.
            const unsigned n = at <= se ? at - k - r : total - taken;
            bits = take(c, bits, n);
            taken += n;
            // A zero run of 16 (ZRL) writes 0 where there is 0.
            if (at <= se) b.put(at, value);
            k = at + 1;
        }
    }
    if (d.EOBRUN > 0) {
        bits = take(c, bits, total - taken);
        taken = total;
        --d.EOBRUN;
    }
    correct(b, history, bits, taken, p1);
}

template <class B> Block_decoder decoder_for(Decode& d) {
    if (d.SOFn != 0xC2) return sequential<B>;
    if (d.Ss == 0) return d.Ah == 0 ? dc_first<B> : dc_refine<B>;
    return d.Ah == 0 ? ac_first<B> : ac_refine<B>;
}

// Where a scan's values of a component go: the blocks, or for a DC scan
// the DC values apart from them (coefficients.h) where the grid has them,
// each as the first entry of a full block.
struct Target {
    std::int16_t* base;
    unsigned stride;
    std::int16_t* at(const coef::Grid& g, std::uint32_t col, std::uint32_t row) const {
        return base + stride * (static_cast<std::size_t>(row) * g.cols + col);
    }
};
Target target(const Decode& d, const coef::Grid& g) {
    if (d.Ss == 0) return {g.dc_base(), g.dc_stride()};
    return {g.base, g.stride};
}

// The decoder of the blocks of a grid, by their form.
Block_decoder block_decoder(Decode& d, const coef::Grid& g) {
    if (d.Ss == 0 && g.dc != nullptr) return decoder_for<Full_block>(d);
    switch (g.stride) {
    case coef::kMaskBlock:
        return decoder_for<Mask_block>(d);
    case coef::kCompactBlock:
        return decoder_for<Compact_block>(d);
    default:
        return decoder_for<Full_block>(d);
    }
}

// The scan's MCUs: one block of the component's own grid in a scan of one
// component (T.81 A.2.2), the frame's MCU otherwise (A.2.3).
struct Scan_units {
    std::uint32_t cols, rows;      // the scan's MCUs across and down
    Block_decoder decode_block[4]; // for each scan component
    Target to[4];
    void decode(Decode& d, Cursor& c, std::uint32_t col, std::uint32_t row) const {
        if (d.Ns == 1) {
            decode_block[0](c, to[0].at(d.grid[d.s2f[0]], col, row), d.s2f[0], 0);
            return;
        }
        for (std::uint8_t sc = 0; sc < d.Ns && sc < 4; ++sc) {
            const coef::Grid& g = d.grid[d.s2f[sc]];
            for (std::uint32_t v = 0; v < g.v; ++v)
                for (std::uint32_t h = 0; h < g.h; ++h)
                    decode_block[sc](c, to[sc].at(g, col * g.h + h, row * g.v + v), d.s2f[sc], sc);
        }
    }
};

std::int16_t decode_interval(Decode& d, const Scan_units& units, std::uint32_t from,
                             std::uint32_t n) {
    return walk_interval(
        d, units.cols, from, n,
        [&](Cursor& c, std::uint32_t col, std::uint32_t row) { units.decode(d, c, col, row); });
}

} // namespace

std::int16_t Decode_coefficient_scan(Decode& d) {
    if (!d.held && coef::Obtain(d, d.frame_X, d.frame_Y) != 0) return -1;
    // Where the pool's workers take the scan, the driver goes on at once.
    if (d.queue != nullptr && d.queue->push() != 0) return 0;
    const coef::Grid& g = d.grid[d.s2f[0]];
    // T.81 A.2.2: the MCU of a scan of one component is one block.
    Scan_units units = d.Ns == 1 ? Scan_units{g.scan_cols, g.scan_rows, {}, {}}
                                 : Scan_units{d.mcu_cols, d.mcu_rows, {}, {}};
    for (std::uint8_t sc = 0; sc < 4; ++sc) {
        units.decode_block[sc] = block_decoder(d, d.grid[d.s2f[sc] & 3]);
        units.to[sc] = target(d, d.grid[d.s2f[sc] & 3]);
    }
    const std::uint32_t count = units.cols * units.rows;
    const std::uint32_t ri = static_cast<std::uint16_t>(d.Ri);
    const std::uint32_t per = ri == 0 ? count : ri;
    // A band's scans go to the kernel set's band decoders where it has them.
    const kernels::BandDecoder fast = d.SOFn != 0xC2 || d.Ss == 0 ? nullptr
                                      : d.Ah > 0                  ? d.k.refine
                                                                  : d.k.band_first;
    const band::Scan band{g.base,   g.cols, g.scan_cols,
                          g.stride, d.Ss,   d.Se,
                          d.Ah,     d.Al,   static_cast<std::uint8_t>(d.Ta[0] + 4)};
    // With restart intervals, as many as windows of the scan settle go
    // across the threads first.
    std::uint32_t first = 0;
    const coef::Crew crew = coef::frame_crew(d);
    // A frame decoded once more after trouble on the workers reads every
    // interval in the driver's reader, whose message it must give.
    const bool alone = d.queue != nullptr && d.queue->alone();
    if (fast != nullptr && ri != 0 && crew.helpers > 0 && !alone) {
        const std::int32_t n =
            coef::Decode_band_intervals(d, crew, band, (count + per - 1) / per, per);
        if (n < 0) return -1;
        first = static_cast<std::uint32_t>(n);
    }
    // A DC refinement likewise goes to the set's decoder where it has one.
    const kernels::DcDecoder dc_fast =
        d.SOFn == 0xC2 && d.Ss == 0 && d.Ah > 0 ? d.k.dc_refine : nullptr;
    const band::Dc dc = dc_fast != nullptr ? coef::Dc_scan(d) : band::Dc{};
    for (std::uint32_t i = first, from = first * per; from < count; ++i, from += per) {
        if (i > 0 && Restart_marker(d, i) != 0) return -1;
        const std::uint32_t n = count - from < per ? count - from : per;
        const std::int16_t rc = fast      ? fast(d, band, from, n)
                                : dc_fast ? dc_fast(d, dc, from, n)
                                          : decode_interval(d, units, from, n);
        if (rc != 0) return -1;
    }
    if (d.options.scan_done != nullptr) d.options.scan_done(d.options.scan_ctx, d);
    return 0;
}

void Finish_coefficient_frame(Decode& d) {
    if (!d.held) return;
    coef::Write_picture(d);
    coef::Release(d);
}

} // namespace krv

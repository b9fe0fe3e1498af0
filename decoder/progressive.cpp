#include "decoder/progressive.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/band.h"
#include "common/error.h"
#include "common/kernels.h"
#include "common/state.h"
#include "decoder/band_intervals.h"
#include "decoder/bits.h"
#include "decoder/coefficients.h"
#include "decoder/frame_threads.h"
#include "decoder/huffman_fast.h"
#include "decoder/jpg.h"
#include "decoder/pipeline.h"

namespace krv {

std::uint8_t SOFn = 0xC0;

namespace {

std::uint16_t frame_X, frame_Y; // the frame's size as its header gives it
bool decided;                   // the frame's first scan has been seen
bool to_coefficients;           // the frame's scans go to the buffer
// For each component and zig-zag position, the Al of the last scan that
// coded it, or -1 while no scan has (T.81 G.1.1.1).
std::int8_t coded_al[4][64];
std::uint32_t EOBRUN; // blocks still to pass over in an end-of-band run (G.1.2.2)
ScanDone scan_done = nullptr;
void* scan_done_ctx = nullptr;

} // namespace

std::int16_t Begin_frame_process() {
    coef::Release();
    decided = false;
    to_coefficients = false;
    std::memset(coded_al, -1, sizeof coded_al);
    frame_X = X;
    frame_Y = Y;
    if (SOFn != 0xC0 && P != 8) {
        error_marker(SOFn);
        return -1;
    }
    return 0;
}

void End_frame_process() {
    coef::Release();
    SOFn = 0xC0;
}

namespace {

// One scan component's bands in order (T.81 G.1.1.1.1, G.1.1.1.2): a first
// scan of positions no scan has coded, a refinement by one bit of positions
// the last scan left at Ah; AC only once the DC first scan has been made.
bool in_order(std::uint8_t fc) {
    std::int8_t* const al = coded_al[fc];
    if (Ss > 0 && al[0] < 0) return false;
    for (unsigned k = Ss; k <= Se; ++k) {
        if (Ah == 0 ? al[k] >= 0 : (al[k] != static_cast<std::int8_t>(Ah) || Al + 1 != Ah))
            return false;
    }
    for (unsigned k = Ss; k <= Se; ++k)
        al[k] = static_cast<std::int8_t>(Al);
    return true;
}

bool slot_defined(int l) {
    return l <= 7 && huffm[l] != 0;
}

} // namespace

std::int16_t Check_progressive_scan() {
    // T.81 B.2.3, Table B.3 and G.1.1.1: a DC scan holds position 0 alone,
    // an AC scan one component; the point transform of 8-bit samples is at
    // most 13.
    bool ok =
        Ss <= Se && Se <= 63 && Ah <= 13 && Al <= 13 && (Ss > 0 || Se == 0) && (Ss == 0 || Ns == 1);
    for (int i = 0; ok && i < Ns; ++i) {
        // A DC refinement reads no code; every other scan its own class.
        if (Ss == 0 && Ah == 0) ok = slot_defined(Td[i]);
        if (Ss > 0) ok = slot_defined(Ta[i] + 4);
        ok = ok && in_order(s2f[i]);
    }
    if (!ok) {
        error_funny_scan();
        return -1;
    }
    return 0;
}

bool Scan_to_coefficients() {
    if (!decided) {
        decided = true;
        unsigned carried = 0;
        for (int i = 0; i < Ns; ++i)
            carried |= 1u << s2f[i];
        to_coefficients = SOFn == 0xC2 || carried != (1u << Nf) - 1;
    }
    return to_coefficients;
}

namespace {

#include "decoder/coef_reader.h"

using Block_decoder = void (*)(Cursor& c, std::int16_t* b, std::uint8_t fc, std::uint8_t sc);

std::int16_t dc_difference(Cursor& c, std::uint8_t sc) {
    const std::uint8_t T = symbol(c, table(Td[sc]));
    const std::int16_t z = raw_bits(c, T);
    return T != 0 ? extend_value(z, T) : z;
}

// T.81 F.2.2: a whole block of a sequential scan, quantised.
template <class B> void sequential(Cursor& c, std::int16_t* p, std::uint8_t fc, std::uint8_t sc) {
    const B b{p};
    pred[fc] = static_cast<std::int16_t>(pred[fc] + dc_difference(c, sc));
    b.clear();
    b.put(0, pred[fc]);
    const Table t = table(Ta[sc] + 4);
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
    pred[fc] = static_cast<std::int16_t>(pred[fc] + dc_difference(c, sc));
    B{p}.put(0, scaled(pred[fc], Al));
}

template <class B> void dc_refine(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t) {
    const B b{p};
    if (one_bit(c)) b.put(0, static_cast<std::int16_t>(b.dc() | (1 << Al)));
}

// T.81 G.1.2.2: a band's first scan, with end-of-band runs over blocks.
template <class B> void ac_first(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t sc) {
    const B b{p};
    if (EOBRUN > 0) {
        --EOBRUN;
        return;
    }
    const unsigned se = Se, al = Al;
    const Table t = table(Ta[sc] + 4);
    for (unsigned k = Ss; k <= se;) {
        const std::uint8_t RS = symbol(c, t);
        const std::uint8_t s = RS & 0x0F, r = RS >> 4;
        if (s == 0) {
            if (r == 15) {
                k += 16;
                continue;
            }
            // This block is the first of the run.
            EOBRUN = (1u << r) - 1 + static_cast<std::uint16_t>(raw_bits(c, r));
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
    const B b{p};
    const unsigned se = Se;
    const auto p1 = static_cast<std::int16_t>(1 << Al);
    const std::uint64_t band = span(Ss, se + 1);
    const std::uint64_t history = b.nonzero() & band;
    const unsigned total = ones(history);
    std::uint64_t bits = 0;
    unsigned k = Ss, taken = 0;
    if (EOBRUN == 0) {
        const Table t = table(Ta[sc] + 4);
        while (k <= se) {
            const std::uint8_t RS = symbol(c, t);
            const std::uint8_t s = RS & 0x0F, r = RS >> 4;
            if (s == 0 && r != 15) {
                EOBRUN = (1u << r) + static_cast<std::uint16_t>(raw_bits(c, r));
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
    if (EOBRUN > 0) {
        bits = take(c, bits, total - taken);
        taken = total;
        --EOBRUN;
    }
    correct(b, history, bits, taken, p1);
}

template <class B> Block_decoder decoder_for() {
    if (SOFn != 0xC2) return sequential<B>;
    if (Ss == 0) return Ah == 0 ? dc_first<B> : dc_refine<B>;
    return Ah == 0 ? ac_first<B> : ac_refine<B>;
}

// The decoder of the blocks of a grid, by their form.
Block_decoder block_decoder(const coef::Grid& g) {
    switch (g.stride) {
    case coef::kMaskBlock:
        return decoder_for<Mask_block>();
    case coef::kCompactBlock:
        return decoder_for<Compact_block>();
    default:
        return decoder_for<Full_block>();
    }
}

// The scan's MCUs: one block of the component's own grid in a scan of one
// component (T.81 A.2.2), the frame's MCU otherwise (A.2.3).
struct Scan_units {
    std::uint32_t cols, rows;      // the scan's MCUs across and down
    Block_decoder decode_block[4]; // for each scan component
    void decode(Cursor& c, std::uint32_t col, std::uint32_t row) const {
        if (Ns == 1) {
            decode_block[0](c, coef::grid[s2f[0]].block(col, row), s2f[0], 0);
            return;
        }
        for (std::uint8_t sc = 0; sc < Ns; ++sc) {
            const coef::Grid& g = coef::grid[s2f[sc]];
            for (std::uint32_t v = 0; v < g.v; ++v)
                for (std::uint32_t h = 0; h < g.h; ++h)
                    decode_block[sc](c, g.block(col * g.h + h, row * g.v + v), s2f[sc], sc);
        }
    }
};

// The cursor goes on from MCU to MCU; its slower paths keep it in step with
// IP and IM, and the interval ends with the position handed back to them.
std::int16_t decode_interval(const Scan_units& units, std::uint32_t from, std::uint32_t n) {
    Reset_decoder();
    EOBRUN = 0;
    Cursor c(kernels::active().set == kernels::Set::reference);
    c.begin();
    std::uint32_t col = from % units.cols, row = from / units.cols;
    for (std::uint32_t i = 0; i < n; ++i) {
        units.decode(c, col, row);
        if (screwy != 0) return -1;
        if (++col == units.cols) {
            col = 0;
            ++row;
        }
    }
    c.commit();
    return 0;
}

} // namespace

std::int16_t Decode_coefficient_scan() {
    if (!coef::held && coef::Obtain(frame_X, frame_Y) != 0) return -1;
    const coef::Grid& g = coef::grid[s2f[0]];
    // T.81 A.2.2: the MCU of a scan of one component is one block.
    Scan_units units = Ns == 1 ? Scan_units{g.scan_cols, g.scan_rows, {}}
                               : Scan_units{coef::mcu_cols, coef::mcu_rows, {}};
    for (std::uint8_t sc = 0; sc < Ns && sc < 4; ++sc)
        units.decode_block[sc] = block_decoder(coef::grid[s2f[sc]]);
    const std::uint32_t count = units.cols * units.rows;
    const std::uint32_t ri = static_cast<std::uint16_t>(Ri);
    const std::uint32_t per = ri == 0 ? count : ri;
    // A band's scans go to the kernel set's band decoders where it has them.
    const kernels::Table& k = kernels::active();
    const kernels::BandDecoder fast = SOFn != 0xC2 || Ss == 0 ? nullptr
                                      : Ah > 0                ? k.refine
                                                              : k.band_first;
    const band::Scan band{g.base,   g.cols, g.scan_cols,
                          g.stride, Ss,     Se,
                          Ah,       Al,     static_cast<std::uint8_t>(Ta[0] + 4)};
    // With restart intervals, as many as windows of the scan settle go
    // across the threads first.
    std::uint32_t first = 0;
    Crew* const crew = fast != nullptr && ri != 0 ? coef::frame_crew(pipeline::threads()) : nullptr;
    if (crew != nullptr) {
        const std::int32_t d = coef::Decode_band_intervals(k, *crew, pipeline::threads(), band,
                                                           (count + per - 1) / per, per);
        if (d < 0) return -1;
        first = static_cast<std::uint32_t>(d);
    }
    for (std::uint32_t i = first, from = first * per; from < count; ++i, from += per) {
        if (i > 0 && Restart_marker(i) != 0) return -1;
        const std::uint32_t n = count - from < per ? count - from : per;
        if ((fast ? fast(band, from, n) : decode_interval(units, from, n)) != 0) return -1;
    }
    if (scan_done != nullptr) scan_done(scan_done_ctx);
    return 0;
}

void set_scan_done(ScanDone f, void* ctx) {
    scan_done = f;
    scan_done_ctx = ctx;
}

void Finish_coefficient_frame() {
    if (!coef::held) return;
    coef::Write_picture();
    coef::Release();
}

} // namespace krv

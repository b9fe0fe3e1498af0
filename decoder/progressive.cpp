#include "decoder/progressive.h"

#include <cstring>

#include "common/error.h"
#include "common/state.h"
#include "decoder/bits.h"
#include "decoder/coefficients.h"
#include "decoder/jpg.h"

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
        if (Ah == 0 ? al[k] >= 0 : (al[k] != Ah || Al + 1 != Ah)) return false;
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

using Block_decoder = void (*)(std::int16_t* b, std::uint8_t fc, std::uint8_t sc);

std::int16_t dc_difference(std::uint8_t sc) {
    select_table(Td[sc]);
    const std::uint8_t T = decode();
    const std::int16_t z = receive(T);
    return T != 0 ? extend(z, T) : z;
}

std::int16_t scaled(std::int16_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) << Al);
}

// T.81 F.2.2: a whole block of a sequential scan, quantised.
void sequential(std::int16_t* b, std::uint8_t fc, std::uint8_t sc) {
    pred[fc] = static_cast<std::int16_t>(pred[fc] + dc_difference(sc));
    std::memset(b, 0, 64 * sizeof *b);
    b[0] = pred[fc];
    select_table(Ta[sc] + 4);
    for (unsigned k = 1; k < 64;) {
        const std::uint8_t RS = decode();
        const std::uint8_t ssss = RS & 0x0F, R = RS >> 4;
        if (ssss == 0) {
            if (R != 15) break;
            k += 16;
            continue;
        }
        k += R;
        // A run past the last position ends the block: zag_zig has 64 entries.
        if (k > 63) break;
        b[zag_zig[k]] = extend(receive(ssss), ssss);
        ++k;
    }
}

// T.81 G.1.2.1: the DC value's bits above Al; then one bit at a time.
void dc_first(std::int16_t* b, std::uint8_t fc, std::uint8_t sc) {
    pred[fc] = static_cast<std::int16_t>(pred[fc] + dc_difference(sc));
    b[0] = scaled(pred[fc]);
}

void dc_refine(std::int16_t* b, std::uint8_t, std::uint8_t) {
    if (receive(1)) b[0] = static_cast<std::int16_t>(b[0] | (1 << Al));
}

// T.81 G.1.2.2: a band's first scan, with end-of-band runs over blocks.
void ac_first(std::int16_t* b, std::uint8_t, std::uint8_t sc) {
    if (EOBRUN > 0) {
        --EOBRUN;
        return;
    }
    select_table(Ta[sc] + 4);
    for (unsigned k = Ss; k <= Se;) {
        const std::uint8_t RS = decode();
        const std::uint8_t s = RS & 0x0F, r = RS >> 4;
        if (s == 0) {
            if (r == 15) {
                k += 16;
                continue;
            }
            // This block is the first of the run.
            EOBRUN = (1u << r) - 1 + static_cast<std::uint16_t>(receive(r));
            return;
        }
        k += r;
        if (k > Se) return; // a run past the band: corrupt data
        b[zag_zig[k]] = scaled(extend(receive(s), s));
        ++k;
    }
}

// T.81 G.1.2.3: a correction bit for a coefficient that an earlier scan
// made non-zero.
void correct(std::int16_t& e) {
    const std::int16_t p1 = static_cast<std::int16_t>(1 << Al);
    if (receive(1) && (e & p1) == 0) e = static_cast<std::int16_t>(e >= 0 ? e + p1 : e - p1);
}

// From position k on: corrects the non-zero coefficients and passes over r
// zero ones; returns the position of the next zero one (past Se: none).
unsigned pass_zeros(std::int16_t* b, unsigned k, unsigned r) {
    for (; k <= Se; ++k) {
        std::int16_t& e = b[zag_zig[k]];
        if (e != 0)
            correct(e);
        else if (r-- == 0)
            break;
    }
    return k;
}

// T.81 G.1.2.3: a band's refinement.  A new coefficient is +-1 at bit Al;
// the coefficients passed over, and those of the rest of the band in an
// end-of-band run, get their correction bits.
void ac_refine(std::int16_t* b, std::uint8_t, std::uint8_t sc) {
    unsigned k = Ss;
    if (EOBRUN == 0) {
        select_table(Ta[sc] + 4);
        while (k <= Se) {
            const std::uint8_t RS = decode();
            const std::uint8_t s = RS & 0x0F, r = RS >> 4;
            std::int16_t value = 0;
            if (s == 0 && r != 15) {
                EOBRUN = (1u << r) + static_cast<std::uint16_t>(receive(r));
                break;
            }
            if (s != 0) value = static_cast<std::int16_t>(receive(1) ? 1 << Al : -(1 << Al));
            k = pass_zeros(b, k, r);
            if (k <= Se && value != 0) b[zag_zig[k]] = value;
            ++k;
        }
    }
    if (EOBRUN > 0) {
        for (; k <= Se; ++k) {
            std::int16_t& e = b[zag_zig[k]];
            if (e != 0) correct(e);
        }
        --EOBRUN;
    }
}

Block_decoder block_decoder() {
    if (SOFn != 0xC2) return sequential;
    if (Ss == 0) return Ah == 0 ? dc_first : dc_refine;
    return Ah == 0 ? ac_first : ac_refine;
}

// The scan's MCUs: one block of the component's own grid in a scan of one
// component (T.81 A.2.2), the frame's MCU otherwise (A.2.3).
struct Scan_units {
    Block_decoder decode_block;
    std::uint32_t count;
    void decode(std::uint32_t u) const {
        if (Ns == 1) {
            const coef::Grid& g = coef::grid[s2f[0]];
            decode_block(g.block(u % g.scan_cols, u / g.scan_cols), s2f[0], 0);
            return;
        }
        const std::uint32_t mx = u % coef::mcu_cols, my = u / coef::mcu_cols;
        for (std::uint8_t sc = 0; sc < Ns; ++sc) {
            const coef::Grid& g = coef::grid[s2f[sc]];
            for (std::uint32_t v = 0; v < g.v; ++v)
                for (std::uint32_t h = 0; h < g.h; ++h)
                    decode_block(g.block(mx * g.h + h, my * g.v + v), s2f[sc], sc);
        }
    }
};

std::int16_t decode_interval(const Scan_units& units, std::uint32_t from, std::uint32_t n) {
    Reset_decoder();
    EOBRUN = 0;
    for (std::uint32_t u = from; u < from + n; ++u) {
        units.decode(u);
        if (screwy != 0) return -1;
    }
    return 0;
}

} // namespace

std::int16_t Decode_coefficient_scan() {
    if (!coef::held && coef::Obtain(frame_X, frame_Y) != 0) return -1;
    Scan_units units{block_decoder(), 0};
    if (Ns == 1) {
        const coef::Grid& g = coef::grid[s2f[0]];
        units.count = g.scan_cols * g.scan_rows;
    } else {
        units.count = coef::mcu_cols * coef::mcu_rows;
    }
    const std::uint32_t ri = static_cast<std::uint16_t>(Ri);
    const std::uint32_t per = ri == 0 ? units.count : ri;
    for (std::uint32_t i = 0, from = 0; from < units.count; ++i, from += per) {
        if (i > 0) {
            const std::uint8_t m = getFF();
            if (m == 0) return -1;
            const std::uint8_t expected = static_cast<std::uint8_t>(0xD0 + ((i - 1) % 8));
            if (m != expected) {
                error_rst(m, expected);
                return -1;
            }
        }
        const std::uint32_t n = units.count - from < per ? units.count - from : per;
        if (decode_interval(units, from, n) != 0) return -1;
    }
    return 0;
}

void Finish_coefficient_frame() {
    if (!coef::held) return;
    coef::Write_picture();
    coef::Release();
}

} // namespace krv

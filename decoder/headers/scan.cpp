// The scan header (T.81 B.2.3) and the checks of what a scan selects.
#include "common/error.h"
#include "decoder/headers/headers.h"
#include "decoder/segments/segments.h"
#include "decoder/tables/tables.h"

namespace krv {
namespace {

// One scan component's bands in order (T.81 G.1.1.1.1, G.1.1.1.2): a first
// scan of positions no scan has coded, a refinement by one bit of positions
// the last scan left at Ah; AC only once the DC first scan has been made.
bool in_order(Decode& d, std::uint8_t fc) {
    std::int8_t* const al = d.coded_al[fc];
    if (d.Ss > 0 && al[0] < 0) return false;
    for (unsigned k = d.Ss; k <= d.Se; ++k) {
        if (d.Ah == 0 ? al[k] >= 0 : (al[k] != static_cast<std::int8_t>(d.Ah) || d.Al + 1 != d.Ah))
            return false;
    }
    for (unsigned k = d.Ss; k <= d.Se; ++k)
        al[k] = static_cast<std::int8_t>(d.Al);
    return true;
}

bool slot_defined(Decode& d, int l) {
    return l <= 7 && d.tables.huffm[l] != 0;
}

// The checks of a progressive scan header, after its Ss, Se, Ah and Al have
// been read: the ranges and scan order T.81 G.1.1.1 allows and the tables
// the scan uses.  0, or -1 after error_funny_scan.
std::int16_t Check_progressive_scan(Decode& d) {
    // T.81 B.2.3, Table B.3 and G.1.1.1: a DC scan holds position 0 alone,
    // an AC scan one component; the point transform of 8-bit samples is at
    // most 13.
    bool ok = d.Ss <= d.Se && d.Se <= 63 && d.Ah <= 13 && d.Al <= 13 && (d.Ss > 0 || d.Se == 0) &&
              (d.Ss == 0 || d.Ns == 1);
    for (int i = 0; ok && i < d.Ns; ++i) {
        // A DC refinement reads no code; every other scan its own class.
        if (d.Ss == 0 && d.Ah == 0) ok = slot_defined(d, d.Td[i]);
        if (d.Ss > 0) ok = slot_defined(d, d.Ta[i] + 4);
        ok = ok && in_order(d, d.s2f[i]);
    }
    if (!ok) {
        error_funny_scan(d);
        return -1;
    }
    return 0;
}

// Every table that the scan's components select must exist.
std::int16_t Check_scan_tables(Decode& d) {
    for (int i = 0; i < d.Ns; ++i) {
        if (Ready_Huffman_slot(d, d.Td[i]) != 0 || Ready_Huffman_slot(d, d.Ta[i] + 4) != 0)
            return -1;
        if (Quantisation_defined(d, d.s2f[i]) != 0) return -1;
    }
    return 0;
}

// The quantisation tables of the scan's components, each defined.
std::int16_t Check_scan_quantisation(Decode& d) {
    for (int i = 0; i < d.Ns; ++i)
        if (Quantisation_defined(d, d.s2f[i]) != 0) return -1;
    return 0;
}

} // namespace

std::int16_t Interpret_scan_header(Decode& d) {
    d.Ls = static_cast<std::uint16_t>(next2bytes(d));
    d.Ns = nextbyte(d);
    if (d.screwy) return -1;
    // The scan arrays hold four entries, and a scan of no component would
    // decode nothing into every MCU.
    if (d.Ns > 4 || d.Ns == 0) {
        error_funny_scan(d);
        return -1;
    }
    int blocks = 0;
    for (int i = 0; i < d.Ns; ++i) {
        d.Cs[i] = nextbyte(d);
        int j = 0;
        while (j < d.Nf && d.Ci[j] != d.Cs[i])
            ++j;
        // The scan's components follow the frame's order (T.81 B.2.3), each
        // once.
        if (j == d.Nf || (i > 0 && j <= d.s2f[i - 1])) {
            error_funny_scan(d);
            return -1;
        }
        d.s2f[i] = static_cast<std::uint8_t>(j);
        get2nibbles(d, &d.Td[i], &d.Ta[i]);
        blocks += d.nb[j];
    }
    d.Ss = nextbyte(d);
    d.Se = nextbyte(d);
    get2nibbles(d, &d.Ah, &d.Al);
    if (d.screwy) return -1;
    // Every block of an MCU must fit the MCU buffer.
    if (blocks > d.nblocks_mcu) {
        error_funny_scan(d);
        return -1;
    }
    if (d.SOFn == 0xC2) {
        if (Check_progressive_scan(d) != 0 || Check_scan_quantisation(d) != 0) return -1;
    } else if (Check_scan_tables(d) != 0) {
        return -1;
    }
    return d.screwy;
}

} // namespace krv

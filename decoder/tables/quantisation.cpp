// Quantisation tables (T.81 B.2.4.1): the DQT segment, and whether a table
// a component selects has been defined.
#include "common/error.h"
#include "decoder/segments/segments.h"
#include "decoder/tables/tables.h"

namespace krv {

// Fills quantisation slots from a segment that may carry several tables, and marks a slot defined
// once its table is read; the check on a component's selector tests that mark.
std::int16_t Define_Quantisation_Table(Decode& d) {
    d.Lq = static_cast<std::uint16_t>(next2bytes(d));
    if (d.screwy) return -1;
    std::int16_t remaining = static_cast<std::int16_t>(d.Lq - 2);
    while (remaining > 0) {
        get2nibbles(d, &d.Pq, &d.Tq);
        if (d.screwy) return -1;
        if (d.Tq > 3) {
            error_funny_table(d);
            return -1;
        }
        std::uint16_t* q = d.tables.Q[d.Tq];
        if (d.Pq != 0) {
            for (int i = 0; i < 64; ++i)
                q[zag_zig[i]] = static_cast<std::uint16_t>(next2bytes(d));
            remaining = static_cast<std::int16_t>(remaining - 129);
        } else {
            for (int i = 0; i < 64; ++i)
                q[zag_zig[i]] = nextbyte(d);
            // One byte for precision and slot plus 64 one-byte entries: a segment length of 132
            // leaves 130, exactly two such tables.
            remaining = static_cast<std::int16_t>(remaining - 65);
        }
        // The 64 reads run unchecked, so a failure among them is caught here, before the slot is
        // marked; its entries may already have changed.
        if (d.screwy) return -1;
        d.tables.q_defined[d.Tq] = true;
    }
    return 0;
}

std::int16_t Quantisation_defined(Decode& d, int c) {
    if (d.tables.q_defined[d.Tqi[c]]) return 0;
    error_funny_table(d);
    return -1;
}

} // namespace krv

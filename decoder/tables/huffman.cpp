// Huffman tables (T.81 B.2.4.2, Annex C, F.2.2.3): the DHT segment, the
// tables built from it, and the slots a scan selects.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/error.h"
#include "decoder/segments/segments.h"
#include "decoder/tables/annex_k.h"
#include "decoder/tables/huffman_fast.h"
#include "decoder/tables/tables.h"

namespace krv {
namespace {

// Slot n is about to hold a table of m values: what was built for its old
// table is forgotten, and its value block is sized for the new one (huffv).
// 0, or -1 after error_mem.
std::int16_t Open_slot(Decode& d, std::uint8_t n, std::int16_t m) {
    d.tables.huff_source[n] = HuffSource::none;
    d.tables.huffn[n] = 0;
    fast::forget_rows(d.tables, n);
    forget_table(d);
    d.tables.huffval[n] =
        static_cast<std::uint8_t*>(realloc(&d.tables.hhv[n], static_cast<std::uint16_t>(m)));
    d.huffv = d.tables.huffval[n];
    d.tables.huffm[n] = d.huffv ? static_cast<std::uint16_t>(m) : 0;
    if (d.huffv == nullptr) {
        error_mem(d);
        return -1;
    }
    return 0;
}

// Slot n gets the example table t of T.81 Annex K.3.
std::int16_t Define_example_table(Decode& d, std::uint8_t n, const annex_k::Table& t) {
    for (int l = 0; l < 16; ++l)
        d.Li[l] = t.bits[l];
    const auto m = static_cast<std::int16_t>(t.m);
    if (Open_slot(d, n, m) != 0) return -1;
    std::memcpy(d.huffv, t.huffval, t.m);
    if (Build_Huffman_Table(d, n, m) != 0) return -1;
    d.tables.huff_source[n] = HuffSource::example;
    return 0;
}

} // namespace

std::int16_t Define_Huffman_Table(Decode& d) {
    d.Lh = static_cast<std::uint16_t>(next2bytes(d));
    if (d.screwy) return -1;
    std::int16_t remaining = static_cast<std::int16_t>(d.Lh - 2);
    while (remaining > 0) {
        const std::uint8_t b = nextbyte(d);
        d.Th = b >= 0x10 ? static_cast<std::uint8_t>(b - 12) : b;
        std::int16_t m = 0;
        for (int l = 0; l < 16; ++l) {
            d.Li[l] = nextbyte(d);
            m = static_cast<std::int16_t>(m + d.Li[l]);
        }
        if (d.screwy) return -1;
        // Slots 0-3 hold DC tables, 4-7 AC tables; no other class and
        // destination byte has storage.
        if (d.Th > 7) {
            error_funny_table(d);
            return -1;
        }
        if (Open_slot(d, d.Th, m) != 0) return -1;
        d.tables.huff_source[d.Th] = HuffSource::segment;
        d.dht_seen = true;
        for (std::int16_t k = 0; k < m; ++k)
            d.huffv[k] = nextbyte(d);
        if (d.screwy) return -1;
        remaining = static_cast<std::int16_t>(remaining - (m + 17));
        if (Build_Huffman_Table(d, d.Th, m) != 0) return -1;
    }
    return 0;
}

std::int16_t Build_Huffman_Table(Decode& d, std::int16_t n, std::int16_t m) {
    const std::uint16_t entries = static_cast<std::uint16_t>(m + 1);
    d.tables.huffn[n] = 0;
    d.tables.huffsize[n] = static_cast<std::uint16_t*>(realloc(&d.tables.hhs[n], 2 * entries));
    if (d.tables.huffsize[n] == nullptr) {
        error_mem(d);
        return -1;
    }
    d.tables.huffcode[n] = static_cast<std::uint16_t*>(realloc(&d.tables.hhc[n], 2 * entries));
    if (d.tables.huffcode[n] == nullptr) {
        error_mem(d);
        return -1;
    }
    std::uint16_t* size = d.tables.huffsize[n];
    std::uint16_t* codes = d.tables.huffcode[n];

    // Figure C.1: the code length of each value.
    int k = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < d.Li[l - 1]; ++i)
            size[k++] = static_cast<std::uint16_t>(l);
    size[k] = 0;

    // Figure C.2: the codes, in 16 bits.
    std::uint16_t code = 0;
    k = 0;
    std::uint16_t si = size[0];
    while (size[k] != 0) {
        while (size[k] == si) {
            codes[k++] = code;
            code = static_cast<std::uint16_t>(code + 1);
        }
        if (size[k] == 0) break;
        do {
            code = static_cast<std::uint16_t>(code << 1);
            ++si;
        } while (size[k] != si);
    }

    // Figure F.15: the decoder rows.
    d.maxc = d.tables.maxcode[n];
    d.minc = d.tables.mincode[n];
    d.valp = d.tables.valptr[n];
    int j = 0;
    for (int l = 0; l < 16; ++l) {
        if (d.Li[l] == 0) {
            d.maxc[l] = d.minc[l] = d.valp[l] = -1;
        } else {
            d.valp[l] = static_cast<std::int16_t>(j);
            d.minc[l] = static_cast<std::int16_t>(codes[j]);
            j += d.Li[l] - 1;
            d.maxc[l] = static_cast<std::int16_t>(codes[j]);
            ++j;
        }
    }
    fast::derive_rows(d.tables, n);
    d.tables.huffn[n] = static_cast<std::uint16_t>(m);
    return 0;
}

bool Mark_tables(const Decode& d, Tables_mark& m) {
    const Tables& t = d.tables;
    for (int n = 0; n < 8; ++n) {
        m.source[n] = t.huffm[n] != 0 ? t.huff_source[n] : HuffSource::none;
        std::fill(std::begin(m.bits[n]), std::end(m.bits[n]), std::uint8_t{0});
        m.values[n].clear();
        if (m.source[n] == HuffSource::none) continue;
        // A slot whose building ran out of memory cannot be built again
        // as it stands, nor one whose segment ended before its table was
        // built (it then names more values than its code lengths hold).
        if (t.huffsize[n] == nullptr || t.huffcode[n] == nullptr || t.huffval[n] == nullptr ||
            t.huffn[n] != t.huffm[n])
            return false;
        // The lengths of the codes, one a value, as Figure C.1 made them.
        for (int k = 0; k < t.huffm[n]; ++k)
            ++m.bits[n][(t.huffsize[n][k] - 1) & 15];
        m.values[n].assign(t.huffval[n], t.huffval[n] + t.huffm[n]);
    }
    std::memcpy(m.Q, t.Q, sizeof m.Q);
    std::memcpy(m.q_defined, t.q_defined, sizeof m.q_defined);
    m.dht_seen = d.dht_seen;
    return true;
}

std::int16_t Restore_tables(Decode& d, const Tables_mark& m) {
    Tables& t = d.tables;
    for (std::uint8_t n = 0; n < 8; ++n) {
        if (m.source[n] == HuffSource::none) {
            t.huff_source[n] = HuffSource::none;
            fast::forget_rows(t, n);
            forget_table(d);
            continue;
        }
        const auto size = static_cast<std::int16_t>(m.values[n].size());
        for (int l = 0; l < 16; ++l)
            d.Li[l] = m.bits[n][l];
        if (Open_slot(d, n, size) != 0) return -1;
        std::memcpy(d.huffv, m.values[n].data(), m.values[n].size());
        if (Build_Huffman_Table(d, n, size) != 0) return -1;
        t.huff_source[n] = m.source[n];
    }
    std::memcpy(t.Q, m.Q, sizeof m.Q);
    std::memcpy(t.q_defined, m.q_defined, sizeof m.q_defined);
    d.dht_seen = m.dht_seen;
    return 0;
}

std::int16_t Ready_Huffman_slot(Decode& d, int n) {
    if (n > 7) {
        error_funny_scan(d);
        return -1;
    }
    if (d.tables.huff_source[n] == HuffSource::segment && d.tables.huffm[n] != 0) return 0;
    const annex_k::Table* t = d.dht_seen ? nullptr : annex_k::for_slot(n);
    if (t == nullptr) {
        error_funny_scan(d);
        return -1;
    }
    if (d.tables.huff_source[n] == HuffSource::example && d.tables.huffm[n] != 0) return 0;
    return Define_example_table(d, static_cast<std::uint8_t>(n), *t);
}

} // namespace krv

#include "decoder/entropy/bits.h"

#include "common/error.h"
#include "common/state.h"
#include "decoder/segments/buffer.h"
#include "decoder/segments/segments.h"

namespace krv {
namespace {

// Makes the byte at IP read as 0 once the file has ended.  The input buffer
// reports the end only after a short read, so IEnd then lies inside the
// buffer's 1000 bytes and the byte there is ours to overwrite.
inline void zero_at_end(Decode& d) {
    *d.IP = 0;
}

// The next bit of the entropy-coded data, or -1 after a marker.
inline int next_bit(Decode& d) {
    if (d.IM == 0 && !bits::enter(d)) return -1;
    const int bit = (*d.IP & d.IM) != 0;
    d.IM = static_cast<std::uint8_t>(d.IM >> 1);
    return bit;
}

} // namespace

namespace bits {

// Enters the next byte of entropy-coded data (T.81 F.2.2.5 and B.1.1.5):
// passes over a stuffed zero and a DNL marker; any other marker is an error.
// Returns false after such a marker: IP stays on its code byte.
bool enter(Decode& d) {
    d.IM = 0x80;
    if (d.fresh_interval)
        d.fresh_interval = false;
    else if (d.IP != d.IEnd)
        ++d.IP;
    if (d.IP == d.IEnd && IBuffEmpty(d) != 0) {
        zero_at_end(d);
        return true;
    }
    if (*d.IP != 0xFF) return true;
    ++d.IP;
    if (d.IP == d.IEnd && IBuffEmpty(d) != 0) zero_at_end(d);
    const std::uint8_t c = *d.IP;
    if (c == 0x00) {
        *d.IP = 0xFF; // the stuffed pair stands for one data byte 0xFF
        return true;
    }
    if (c == 0xDC) {
        Get_DNL(d);
        return true;
    }
    error_marker(d, c);
    return false;
}
} // namespace bits

std::uint8_t decode(Decode& d) {
    std::int32_t code = 0;
    for (int l = 0; l < 16; ++l) {
        const int bit = next_bit(d);
        if (bit < 0) return 0;
        code = 2 * code + bit;
        // maxc and minc are taken as unsigned 16-bit values; -1 in maxc
        // marks a length without codes.
        if (d.maxc[l] != -1 && code <= static_cast<std::uint16_t>(d.maxc[l])) {
            // The position among the values, in 16 bits as the tables hold
            // it; a table that overfills its code space can point past its
            // values.
            const auto k = static_cast<std::uint16_t>(d.valp[l] + code -
                                                      static_cast<std::uint16_t>(d.minc[l]));
            if (k >= d.huffvn) break;
            return d.huffv[k];
        }
    }
    error_funny_code(d);
    return 0;
}

std::int16_t receive(Decode& d, std::uint8_t ssss) {
    std::uint16_t v = 0;
    for (int n = 0; n < ssss; ++n) {
        const int bit = next_bit(d);
        if (bit < 0) return 0;
        v = static_cast<std::uint16_t>(2 * v + bit);
    }
    return static_cast<std::int16_t>(v);
}

void use_table(Decode& d, int l) {
    d.current_slot = l;
    d.maxc = d.tables.maxcode[l];
    d.minc = d.tables.mincode[l];
    d.valp = d.tables.valptr[l];
    d.huffv = d.tables.huffval[l];
    d.huffvn = d.tables.huffm[l];
}

void reset_bits(Decode& d) {
    d.IM = 0;
    d.fresh_interval = true;
}

void Reset_decoder(Decode& d) {
    reset_bits(d);
    for (std::uint8_t fc = 0; fc < d.Nf && fc < 4; ++fc)
        d.pred[fc] = 0;
}

} // namespace krv

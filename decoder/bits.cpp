#include "decoder/bits.h"

#include "common/error.h"
#include "common/state.h"
#include "decoder/buffer.h"
#include "decoder/jpg.h"

namespace krv {
namespace {

// Takes one byte for the byte readers and the marker search.  At the end of
// the file the byte reads as 0 and IP stays where it is.
inline bool take(std::uint8_t& c) {
    if (IP == IEnd && IBuffEmpty() != 0) {
        c = 0;
        return false;
    }
    c = *IP++;
    return true;
}

// Makes the byte at IP read as 0 once the file has ended.  The input buffer
// reports the end only after a short read, so IEnd then lies inside the
// buffer's 1000 bytes and the byte there is ours to overwrite.
inline void zero_at_end() {
    *IP = 0;
}

// The next bit of the entropy-coded data, or -1 after a marker.
inline int next_bit() {
    if (IM == 0 && !bits::enter()) return -1;
    const int bit = (*IP & IM) != 0;
    IM = static_cast<std::uint8_t>(IM >> 1);
    return bit;
}

} // namespace

namespace bits {
// Set by reset_bits: the byte at IP is entered without IP moving.
bool fresh_interval;
unsigned buffer_generation;
int current_slot = -1;

void buffer_changed() {
    ++buffer_generation;
}

// Enters the next byte of entropy-coded data (T.81 F.2.2.5 and B.1.1.5):
// passes over a stuffed zero and a DNL marker; any other marker is an error.
// Returns false after such a marker: IP stays on its code byte.
bool enter() {
    IM = 0x80;
    if (fresh_interval)
        fresh_interval = false;
    else if (IP != IEnd)
        ++IP;
    if (IP == IEnd && IBuffEmpty() != 0) {
        zero_at_end();
        return true;
    }
    if (*IP != 0xFF) return true;
    ++IP;
    if (IP == IEnd && IBuffEmpty() != 0) zero_at_end();
    const std::uint8_t c = *IP;
    if (c == 0x00) {
        *IP = 0xFF; // the stuffed pair stands for one data byte 0xFF
        return true;
    }
    if (c == 0xDC) {
        Get_DNL();
        return true;
    }
    error_marker(c);
    return false;
}
} // namespace bits

std::uint8_t decode() {
    std::int32_t code = 0;
    for (int l = 0; l < 16; ++l) {
        const int bit = next_bit();
        if (bit < 0) return 0;
        code = 2 * code + bit;
        // maxc and minc are taken as unsigned 16-bit values; -1 in maxc
        // marks a length without codes.
        if (maxc[l] != -1 && code <= static_cast<std::uint16_t>(maxc[l])) {
            // The position among the values, in 16 bits as the tables hold
            // it; a table that overfills its code space can point past its
            // values.
            const auto k =
                static_cast<std::uint16_t>(valp[l] + code - static_cast<std::uint16_t>(minc[l]));
            if (k >= huffvn) break;
            return huffv[k];
        }
    }
    error_funny_code();
    return 0;
}

std::int16_t receive(std::uint8_t ssss) {
    std::uint16_t v = 0;
    for (int n = 0; n < ssss; ++n) {
        const int bit = next_bit();
        if (bit < 0) return 0;
        v = static_cast<std::uint16_t>(2 * v + bit);
    }
    return static_cast<std::int16_t>(v);
}

void use_table(int l) {
    bits::current_slot = l;
    maxc = maxcode[l];
    minc = mincode[l];
    valp = valptr[l];
    huffv = huffval[l];
    huffvn = huffm[l];
}

std::uint8_t getFF() {
    for (;;) {
        std::uint8_t c;
        do {
            if (!take(c)) return 0;
        } while (c != 0xFF);
        do {
            if (!take(c)) return 0;
        } while (c == 0xFF);
        if (c != 0) return c;
    }
}

std::uint8_t nextbyte() {
    std::uint8_t c;
    take(c);
    return c;
}

void get2nibbles(std::uint8_t* a, std::uint8_t* b) {
    const std::uint8_t c = nextbyte();
    *a = c >> 4;
    *b = c & 0x0F;
}

std::int16_t next2bytes() {
    const std::uint8_t h = nextbyte();
    const std::uint8_t l = nextbyte();
    return static_cast<std::int16_t>(h * 256 + l);
}

void reset_bits() {
    IM = 0;
    bits::fresh_interval = true;
}

} // namespace krv

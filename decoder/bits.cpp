#include "decoder/bits.h"

#include "decoder/buffer.h"
#include "decoder/error.h"
#include "decoder/jpg.h"
#include "decoder/state.h"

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

} // namespace

namespace bits {
// Set by reset_bits: the byte at IP is entered without IP moving.
bool fresh_interval;
const std::int32_t* max_row;
const std::uint16_t* off_row;
const std::uint32_t* look_row;
namespace {
std::int32_t max_rows[8][16];
std::uint16_t off_rows[8][16];
std::uint32_t look_rows[8][1 << kLook];
} // namespace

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

std::uint8_t no_code() {
    error_funny_code();
    return 0;
}
} // namespace bits

std::uint8_t decode() {
    using namespace bits;
    std::uint8_t im = IM;
    std::uint8_t byte = im ? *IP : 0;
    std::int32_t code = 0;
    const std::int32_t* const mx = max_row;
    for (int l = 0; l < 16; ++l) {
        if (im == 0) {
            IM = 0;
            if (!enter()) return 0;
            im = IM;
            byte = *IP;
        }
        code = 2 * code + ((byte & im) != 0);
        im = static_cast<std::uint8_t>(im >> 1);
        if (code <= mx[l]) {
            IM = im;
            // The position among the codes of this length, in 16 bits as the
            // tables hold it; a table that overfills its code space can point
            // past its values.
            const std::uint16_t k = static_cast<std::uint16_t>(code + off_row[l]);
            if (k >= huffvn) break;
            return huffv[k];
        }
    }
    IM = im;
    return no_code();
}

std::int16_t receive(std::uint8_t ssss) {
    using bits::enter;
    std::uint32_t v = 0;
    int n = ssss;
    while (n > 0) {
        if (IM == 0 && !enter()) return 0;
        const int left = __builtin_ctz(IM) + 1; // bits of the byte not yet taken
        const int k = n < left ? n : left;
        const unsigned part = (static_cast<unsigned>(*IP) >> (left - k)) & ((1u << k) - 1);
        v = (v << k) | part;
        IM = static_cast<std::uint8_t>(k == left ? 0 : IM >> k);
        n -= k;
    }
    return static_cast<std::int16_t>(v & 0xFFFF);
}

void use_table(int l) {
    maxc = maxcode[l];
    minc = mincode[l];
    valp = valptr[l];
    huffv = huffval[l];
    huffvn = huffm[l];
    bits::max_row = bits::max_rows[l];
    bits::off_row = bits::off_rows[l];
    bits::look_row = bits::look_rows[l];
}

void derive_rows(int n) {
    for (int l = 0; l < 16; ++l) {
        bits::max_rows[n][l] = maxcode[n][l] == -1 ? -1 : static_cast<std::uint16_t>(maxcode[n][l]);
        bits::off_rows[n][l] =
            static_cast<std::uint16_t>(valptr[n][l] - static_cast<std::uint16_t>(mincode[n][l]));
    }
    // The same walk as decode's, over every string of kLook bits.
    for (std::uint32_t s = 0; s < (1u << bits::kLook); ++s) {
        std::uint32_t e = 0;
        std::int32_t code = 0;
        for (int l = 0; l < bits::kLook; ++l) {
            code = 2 * code + ((s >> (bits::kLook - 1 - l)) & 1);
            if (code <= bits::max_rows[n][l]) {
                const std::uint16_t k = static_cast<std::uint16_t>(code + bits::off_rows[n][l]);
                e = (static_cast<std::uint32_t>(l + 1) << 16) | k;
                break;
            }
        }
        bits::look_rows[n][s] = e;
    }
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

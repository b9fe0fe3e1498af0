#include "decoder/bits.h"

#include <cstring>
#include <utility>

#include "decoder/buffer.h"
#include "decoder/clones.h"
#include "common/error.h"
#include "decoder/jpg.h"
#include "common/state.h"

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
// The run that run_end found last: from `run_from` up to `run_stop`.
const std::uint8_t* run_from;
const std::uint8_t* run_stop;
} // namespace
std::uint32_t dc_fast[8][1 << kFast];
std::uint64_t ac_pairs[4][1 << kFast];

unsigned buffer_generation;
Cursor last_cursor;

void buffer_changed() {
    run_from = run_stop = nullptr;
    ++buffer_generation;
}

const std::uint8_t* run_end() {
    // Inside the run found last, the first 0xFF after IP is the one found
    // then: the run holds none.
    if (IP >= run_from && IP < run_stop) return run_stop;
    run_from = IP;
    run_stop = IEnd;
    if (IP + 1 < IEnd) {
        const void* ff = std::memchr(IP + 1, 0xFF, static_cast<std::size_t>(IEnd - IP - 1));
        if (ff) run_stop = static_cast<const std::uint8_t*>(ff);
    }
    return run_stop;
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

std::uint8_t no_code() {
    error_funny_code();
    return 0;
}
KRV_CLONES unsigned Cursor::whole_coefficients(std::int16_t* b, const std::uint64_t* fast,
                                               unsigned k) {
    std::uint64_t acc = acc_;
    unsigned nb = nb_;
    const std::uint8_t* p = p_;
    const std::uint8_t* const limit = limit_;
    const std::uint8_t* const zz = zag_zig;
    std::uint64_t e;
    unsigned n;
    for (;;) {
        // Topped up once for as many look-ups as 56 bits hold whole: each
        // takes at most kFast of the 56 or more bits a top-up leaves; near
        // the end of the run the count says what is there.
        top_up(acc, nb, p, limit);
        // One or two coefficients a look-up.  A position past 63 (the run of
        // an entry, or k itself once the last position is filled) stops the
        // sequence.
        auto one = [&]() __attribute__((always_inline)) {
            e = fast[acc >> (64 - kFast)];
            n = e & 31;
            const unsigned at1 = k + ((e >> 8) & 0xFF);
            const unsigned at2 = at1 + ((e >> 16) & 0xFF);
            if (at2 > 63 || n - 1 >= nb) return false;
            // The entry's low six bits are n here (kEndsBlock is clear), and
            // a shift takes its count from them without a mask.
            acc <<= e & 63;
            nb -= n;
            b[zz[at1]] = static_cast<std::int16_t>(e >> 32);
            b[zz[at2]] = static_cast<std::int16_t>(e >> 48);
            k = at2 + 1;
            return true;
        };
        const bool all = [&]<int... I>(std::integer_sequence<int, I...>)
            __attribute__((always_inline)) {
            return ((static_cast<void>(I), one()) && ...);
        }
        (std::make_integer_sequence<int, 56 / kFast>{});
        if (all) continue;
        if (!(e & kValueAfter)) break;
        // A code within the look-up whose value bits go on past it: the
        // code's n bits, then ssss bits of value (T.81 F.2.2.1), as long as
        // the bits are there and the position is inside the block.
        top_up(acc, nb, p, limit);
        const unsigned at = k + ((e >> 32) & 0xFF);
        const unsigned ssss = (e >> 40) & 0x0F;
        if (at > 63 || n + ssss > nb) break;
        acc <<= n;
        b[zz[at]] =
            extend(static_cast<std::int16_t>(acc >> (64 - ssss)), static_cast<std::uint8_t>(ssss));
        acc <<= ssss;
        nb -= n + ssss;
        k = at + 1;
    }
    if (k < 64 && (e & kEndsBlock) && n - 1 < nb) {
        acc <<= n;
        nb -= n;
        k |= kEnded;
    }
    acc_ = acc;
    nb_ = nb;
    p_ = p;
    return k;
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

int bits::current_slot = -1;

void use_table(int l) {
    bits::current_slot = l;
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
    // The whole coefficients within kFast bits, read both as DC (any slot)
    // and as AC (slots 4 to 7): the code from the look-up rows (the first
    // kFast bits of a longer string decide every code of up to kFast bits),
    // the value from the bits after it.
    static_assert(bits::kLook >= bits::kFast);
    forget_fast_rows(n);
    // The AC reading with one coefficient a string, from which the rows of
    // pairs are made.
    std::uint32_t one[1 << bits::kFast] = {};
    const std::uint8_t* const vals = huffval[n];
    for (std::uint32_t s = 0; s < (1u << bits::kFast); ++s) {
        const std::uint32_t e = bits::look_rows[n][s << (bits::kLook - bits::kFast)];
        if (e == 0 || (e & 0xFFFF) >= huffm[n]) continue;
        const unsigned len = e >> 16;
        if (len > static_cast<unsigned>(bits::kFast)) continue;
        const std::uint8_t rs = vals[e & 0xFFFF];
        // The ssss bits after the code, if they lie within the string.
        auto value = [&](unsigned ssss, std::int16_t& v) {
            if (len + ssss > static_cast<unsigned>(bits::kFast)) return false;
            const unsigned raw = (s >> (bits::kFast - len - ssss)) & ((1u << ssss) - 1);
            v = ssss == 0 ? 0
                          : extend(static_cast<std::int16_t>(raw), static_cast<std::uint8_t>(ssss));
            return true;
        };
        std::int16_t v;
        if (rs <= 15 && value(rs, v))
            bits::dc_fast[n][s] =
                (static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 16) | (len + rs);
        else if (rs <= 15)
            bits::dc_fast[n][s] = bits::kValueAfter | (rs << 8) | (len << 12);
        if (n < 4) continue;
        const unsigned ssss = rs & 0x0F, r = rs >> 4;
        if (ssss == 0) {
            // The run of 16 zeros stays with the slower path; every other
            // symbol without bits ends the block.
            if (r != 15) one[s] = bits::kEndsBlock | (64u << 8) | len;
        } else if (value(ssss, v)) {
            one[s] = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 16) | (r << 8) |
                     (len + ssss);
        } else {
            one[s] = bits::kValueAfter | (static_cast<std::uint32_t>(rs) << 8) | len;
        }
    }
    if (n < 4) return;
    // Two whole coefficients where both lie within the kFast bits: the
    // second is what the bits after the first begin with (zeros after the
    // string decide nothing of a symbol that ends within it).  Otherwise the
    // one coefficient, given again as the second at the same place.
    constexpr unsigned mask = (1u << bits::kFast) - 1;
    for (std::uint32_t s = 0; s < (1u << bits::kFast); ++s) {
        const std::uint32_t e1 = one[s];
        const unsigned n1 = e1 & 31;
        constexpr std::uint32_t not_whole = bits::kEndsBlock | bits::kValueAfter;
        if (e1 & bits::kValueAfter) {
            // Past every position, so that the run of whole coefficients
            // stops at it; the run and size further up.
            const std::uint64_t rs = (e1 >> 8) & 0xFF;
            bits::ac_pairs[n - 4][s] =
                ((rs >> 4) << 32) | ((rs & 0x0F) << 40) | (64u << 8) | bits::kValueAfter | n1;
            continue;
        }
        std::uint64_t pair = (static_cast<std::uint64_t>(e1 >> 16) << 32) |
                             (static_cast<std::uint64_t>(e1 >> 16) << 48) | (e1 & 0xFFFF);
        if (e1 != 0 && !(e1 & not_whole) && n1 < static_cast<unsigned>(bits::kFast)) {
            const std::uint32_t e2 = one[(s << n1) & mask];
            const unsigned n2 = e2 & 31;
            if (e2 != 0 && !(e2 & not_whole) &&
                n1 + n2 <= static_cast<unsigned>(bits::kFast))
                pair = (static_cast<std::uint64_t>(e1 >> 16) << 32) |
                       (static_cast<std::uint64_t>(e2 >> 16) << 48) |
                       (static_cast<std::uint64_t>(1 + ((e2 >> 8) & 0xFF)) << 16) | (e1 & 0xFF00) |
                       (n1 + n2);
        }
        bits::ac_pairs[n - 4][s] = pair;
    }
}

void forget_fast_rows(int n) {
    std::memset(bits::dc_fast[n], 0, sizeof bits::dc_fast[n]);
    if (n >= 4) std::memset(bits::ac_pairs[n - 4], 0, sizeof bits::ac_pairs[n - 4]);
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

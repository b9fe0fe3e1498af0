// The register-level pieces of the fast block decoders (decoder/tables/huffman_fast.h):
// the DC difference and the AC coefficients of a block taken from the look-up
// rows while the register holds whole symbols.  Included inside the
// KRV_SET_BEGIN region of a fast kernel source; shared by the block decoder
// of the driver's reader and the decoder of in-memory spans.
#pragma once

namespace coef {

using fast::Register;
namespace ac_entry = fast::ac_entry;
namespace dc_entry = fast::dc_entry;
constexpr int kFast = fast::kFast;
constexpr int kLook = fast::kLook;

// A code longer than the look-up: Figure F.16's walk from length kLook + 1
// on, over the register.
template <class TB>
inline bool long_code(const TB& tb, const Register& r, int l, unsigned& len, std::uint16_t& pos) {
    for (int n = kLook; n < 16; ++n) {
        const auto code = static_cast<std::uint32_t>(r.acc >> (63 - n)); // n + 1 bits
        if (tb.maxcode[l][n] != -1 && code <= static_cast<std::uint16_t>(tb.maxcode[l][n])) {
            len = static_cast<unsigned>(n + 1);
            pos = static_cast<std::uint16_t>(tb.valptr[l][n] + code -
                                             static_cast<std::uint16_t>(tb.mincode[l][n]));
            return true;
        }
    }
    return false;
}

// The next symbol of slot l and its code's length, without taking it; false
// where the register does not hold it (or no code matches, which the
// reference reader then reports).
template <class TB>
[[gnu::always_inline]] inline bool peek_symbol(const TB& tb, Register& r, int l, std::uint8_t& v,
                                               unsigned& len) {
    if (r.nb < 16) r.fill();
    const std::uint32_t e = tb.look_rows[l][r.acc >> (64 - kLook)];
    std::uint16_t pos = fast::code_entry::position(e);
    len = fast::code_entry::length(e);
    if (e == 0 && !long_code(tb, r, l, len, pos)) return false;
    if (len > r.nb || pos >= tb.huffm[l]) return false;
    v = tb.huffval[l][pos];
    return true;
}

// The DC difference through slot l; false, with nothing taken, where the
// register does not hold it.
template <class TB>
[[gnu::always_inline]] inline bool dc_difference(const TB& tb, Register& r, int l,
                                                 std::int16_t& z) {
    if (r.nb < 32) r.fill();
    const std::uint32_t e = tb.dc_rows[l][r.acc >> (64 - kFast)];
    const unsigned n = dc_entry::bits(e);
    if (n - 1 < r.nb) { // a whole entry (n > 0) whose bits are there
        r.skip(n);
        z = dc_entry::diff(e);
        return true;
    }
    std::uint8_t t;
    unsigned len;
    if (dc_entry::is_value_after(e)) {
        t = static_cast<std::uint8_t>(dc_entry::size(e));
        len = dc_entry::code_length(e);
    } else if (!peek_symbol(tb, r, l, t, len) || t > 15) {
        return false;
    }
    if (len + t > r.nb) return false;
    r.skip(len);
    z = 0;
    if (t != 0) {
        z = extend(static_cast<std::int16_t>(r.peek(t)), t);
        r.skip(t);
    }
    return true;
}

struct Run {
    unsigned k;
    bool ended; // a symbol that ends the block was taken
};

// Where each zig-zag position k is stored: at b[at[k]], at = zag_zig for a
// block in natural order, or its entries times the lanes of a batch of blocks
// held across vector lanes (idct/2d.h).
template <class Index> struct Places { const Index* at; };
inline constexpr Places<std::uint8_t> kNatural{zag_zig};

// Whole coefficients from the rows into block b from position k on, as long
// as each lies within the bits there are and lands inside the block; then a
// symbol that ends the block, if the rows hold it.  Every position the loop
// moves k past holds a coefficient.  Out of line: the loop has every
// register.
template <class Index>
[[gnu::noinline]] inline Run whole_coefficients(Register& r, std::int16_t* b,
                                                const std::uint64_t* rows, unsigned k,
                                                Places<Index> places) {
    std::uint64_t acc = r.acc;
    unsigned nb = r.nb;
    const std::uint8_t* p = r.p;
    const std::uint8_t* const limit = r.limit;
    const Index* const zz_ = places.at;
    std::uint64_t e;
    // One look-up.  Where the register has been topped up to 56 bits, the
    // bits of as many whole entries as 56 bits hold are there (kChecked
    // false), and an entry that is not whole (kNone, value after, the end of
    // the block) stops at its position past the block.
    auto one = [&]<bool kChecked>() __attribute__((always_inline)) {
        e = rows[acc >> (64 - kFast)];
        const unsigned at1 = k + ac_entry::run(e);
        const unsigned at2 = at1 + ac_entry::step(e);
        if (at2 > 63) return false;
        if (kChecked && ac_entry::bits(e) - 1 >= nb) return false;
        acc <<= ac_entry::shift(e);
        nb -= ac_entry::bits(e);
        b[zz_[at1]] = ac_entry::first(e);
        b[zz_[at2]] = ac_entry::second(e);
        k = at2 + 1;
        return true;
    };
    auto chain = [&]<bool kChecked>() __attribute__((always_inline)) {
        return [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
            return ((static_cast<void>(I), one.template operator()<kChecked>()) && ...);
        }
        (std::make_integer_sequence<int, 56 / kFast>{});
    };
    for (;;) {
        // Topped up once for as many look-ups as 56 bits hold whole; near
        // the end of the bytes it may hold fewer, and each look-up checks.
        const bool full = limit - p >= 8;
        fast::top_up(acc, nb, p, limit);
        const bool all =
            full ? chain.template operator()<false>() : chain.template operator()<true>();
        if (all) continue;
        if (!ac_entry::is_value_after(e)) break;
        // The code within the look-up, its value bits after it (F.2.2.1).
        fast::top_up(acc, nb, p, limit);
        const unsigned n = ac_entry::bits(e);
        const unsigned at = k + ac_entry::after_run(e);
        const unsigned ssss = ac_entry::after_size(e);
        if (at > 63 || n + ssss > nb) break;
        acc <<= n;
        b[zz_[at]] =
            extend(static_cast<std::int16_t>(acc >> (64 - ssss)), static_cast<std::uint8_t>(ssss));
        acc <<= ssss;
        nb -= n + ssss;
        k = at + 1;
    }
    bool ended = false;
    const unsigned n = ac_entry::bits(e);
    if (k < 64 && ac_entry::ends(e) && n - 1 < nb) {
        acc <<= n;
        nb -= n;
        ended = true;
    }
    r.acc = acc;
    r.nb = nb;
    r.p = p;
    return {k, ended};
}

struct AcResult {
    unsigned k;    // the next position
    bool complete; // the block's coefficients have all been taken
    bool stored;   // a coefficient was stored
};

// The AC coefficients of the block through AC table t, as far as the
// register holds whole symbols.
template <class Index = std::uint8_t>
inline AcResult ac_coefficients(const Tables& tb, Register& r, std::int16_t* b, int t, unsigned k,
                                Places<Index> places = kNatural) {
    bool stored = false;
    const std::uint64_t* const rows = tb.ac_rows[t];
    while (k < 64) {
        const Run w = whole_coefficients(r, b, rows, k, places);
        stored = stored || w.k != k;
        k = w.k;
        if (w.ended || k > 63) return {k, true, stored};
        std::uint8_t RS;
        unsigned len;
        // A code and its value bits take up to 31 bits.
        if (r.nb < 32) r.fill();
        if (!peek_symbol(tb, r, t + 4, RS, len)) return {k, false, stored};
        const unsigned ssss = RS & 0x0F, R = RS >> 4;
        if (len + ssss > r.nb) return {k, false, stored};
        r.skip(len);
        if (ssss == 0) {
            if (R != 15) return {k, true, stored};
            k += 16;
            continue;
        }
        k += R;
        // As the reference: the value bits are taken, a coefficient past the
        // last position dropped.
        const std::int16_t z =
            extend(static_cast<std::int16_t>(r.peek(ssss)), static_cast<std::uint8_t>(ssss));
        r.skip(ssss);
        if (k > 63) return {k, true, stored};
        b[places.at[k]] = z;
        stored = true;
        ++k;
    }
    return {k, true, stored};
}

// The AC coefficients of a block whose coefficients are not wanted, from
// position k on, through AC table t: whole symbols skipped a look-up at a
// time.  A symbol that does not lie whole in one look-up (a long code, or a
// code and value bits longer than the look-up), or one that would move
// past the last position, is taken as ac_coefficients takes it, and the
// look-ups go on after it.  Whether the block's coefficients have all been
// taken.
[[gnu::always_inline]] inline bool skip_coefficients(const Tables& tb, Register& r, int t,
                                                     unsigned k) {
    const std::uint32_t* const rows = tb.skip_rows[t];
    for (;;) {
        if (r.nb < 32) r.fill();
        const std::uint32_t e = rows[r.acc >> (64 - fast::kSkip)];
        const unsigned n = fast::skip_entry::bits(e), next = k + fast::skip_entry::positions(e);
        // A coefficient at the last position ends the block without the
        // symbol that ends it: such a string takes the symbol by symbol path.
        if (n - 1 < r.nb && next <= 63) {
            r.skip(n);
            k = next;
            if (fast::skip_entry::ends(e)) return true;
            continue;
        }
        std::uint8_t RS;
        unsigned len;
        // A code and its value bits take up to 31 bits.
        if (!peek_symbol(tb, r, t + 4, RS, len)) return false;
        const unsigned ssss = RS & 0x0F, R = RS >> 4;
        if (len + ssss > r.nb) return false;
        r.skip(len);
        if (ssss == 0) {
            if (R != 15) return true;
            k += 16;
        } else {
            // As the reference: the value bits are taken, a coefficient past
            // the last position dropped.
            k += R;
            r.skip(ssss);
            ++k;
        }
        if (k > 63) return true;
    }
}

// f(0) ... f(7), straight-line.
template <class F> [[gnu::always_inline]] inline void each_row(F&& f) {
    [&]<int... R>(std::integer_sequence<int, R...>) __attribute__((always_inline)) {
        (f(R), ...);
    }
    (std::make_integer_sequence<int, 8>{});
}

typedef std::int16_t Row __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void clear(std::int16_t* b) {
    each_row([b](int r) {
        const Row zero{};
        std::memcpy(b + 8 * r, &zero, sizeof zero);
    });
}

} // namespace coef

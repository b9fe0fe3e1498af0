// The readers of progressive and non-interleaved scans over the input
// buffer, and the forms of a block in the coefficient buffer
// (decoder/coefficients.h), shared by the plain block decoders of those scans
// and the fast band kernels.  Included inside a namespace of the source that
// uses it: an anonymous one, or a fast kernel set's region
// (common/kernel_set.h), after the entropy room's bits.h and cursor.h, the
// tables room's huffman_fast.h, and coefficients.h and positions_sse2.h of
// this room.
#pragma once

// The readers of the scans: decode, receive and receive(d, 1) through a cursor
// over the run of plain bytes ahead, as block decoding reads a baseline
// scan; where the run ends, the bit-by-bit readers take over for one call.
// A restart interval's reading ends with commit, which hands the position
// back to IP and IM.
// With the reference kernels the register never starts: every reading takes
// the bit-by-bit reader.
class Cursor {
  public:
    explicit Cursor(Decode& decode) : d(decode), bitwise_(d.k.set == kernels::Set::reference) {}
    void begin() {
        if (!bitwise_) c_.begin(d);
    }
    void commit() { c_.commit(d); }
    void fill() { c_.reg().fill(); }
    std::uint64_t ahead() { return c_.reg().acc; }
    unsigned count() { return c_.reg().nb; }
    void skip(unsigned n) { c_.reg().skip(n); }
    fast::Register& reg() { return c_.reg(); }

    Decode& d; // the decode it reads for

  private:
    fast::Cursor c_;
    bool bitwise_;
};

// The current table of decode, as the cursor's look-up reads it.
struct Table {
    const std::uint32_t* look;
    const std::uint8_t* values;
    std::uint16_t count;
};
[[gnu::always_inline]] inline Table table(Decode& d, int slot) {
    select_table(d, slot);
    return {d.tables.look_rows[slot], d.huffv, d.huffvn};
}

[[gnu::noinline]] inline std::uint8_t slow_symbol(Cursor& c) {
    Decode& d = c.d;
    c.commit();
    const std::uint8_t v = decode(d);
    c.begin();
    return v;
}

[[gnu::noinline]] inline std::int16_t slow_bits(Cursor& c, std::uint8_t n) {
    Decode& d = c.d;
    c.commit();
    const std::int16_t v = receive(d, n);
    c.begin();
    return v;
}

[[gnu::always_inline]] inline std::uint8_t symbol(Cursor& c, const Table& t) {
    if (c.count() < 16) c.fill();
    const std::uint32_t e = t.look[c.ahead() >> (64 - fast::kLook)];
    const unsigned len = e >> 16;
    // len - 1 < count: a code was found (len > 0) and its bits are there.
    if (len - 1 < c.count() && (e & 0xFFFF) < t.count) [[likely]] {
        c.skip(len);
        return t.values[e & 0xFFFF];
    }
    return slow_symbol(c);
}

[[gnu::always_inline]] inline std::int16_t raw_bits(Cursor& c, std::uint8_t n) {
    if (n == 0) return 0;
    if (c.count() < n) c.fill();
    if (n <= 16 && n <= c.count()) [[likely]] {
        const auto v = static_cast<std::int16_t>(c.ahead() >> (64 - n));
        c.skip(n);
        return v;
    }
    return slow_bits(c, n);
}

[[gnu::always_inline]] inline bool one_bit(Cursor& c) {
    if (c.count() == 0) [[unlikely]]
        c.fill();
    if (c.count() == 0) [[unlikely]]
        return slow_bits(c, 1) != 0;
    const bool v = c.ahead() >> 63;
    c.skip(1);
    return v;
}

// extend (T.81 Figure F.12) without a branch on the value's sign, for the
// sizes 1 .. 15 of valid data; other sizes as extend has them.
[[gnu::always_inline]] inline std::int16_t extend_value(std::int16_t v, std::uint8_t t) {
    if (t == 0 || t > 15) [[unlikely]]
        return extend(v, t);
    const int low = ((v >> (t - 1)) & 1) - 1; // -1: the top bit is 0, a negative value
    return static_cast<std::int16_t>(v + (low & (1 - (1 << t))));
}

// A value at bit al (T.81 G.1.2.1, G.1.2.2): its bits moved up, in 16 bits.
inline std::int16_t scaled(std::int16_t v, unsigned al) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) << al);
}

// T.81 G.1.2.3: a correction bit of 1 moves the magnitude of e up by p1
// (without branches).
[[gnu::always_inline]] inline void move_up(std::int16_t& e, unsigned bit, std::int16_t p1) {
    const int apply = -static_cast<int>(bit & ((e & p1) == 0));
    const int sign = e >> 15;
    e = static_cast<std::int16_t>(e + (((p1 ^ sign) - sign) & apply));
}

// Bit k set: zig-zag position k of the 64 coefficients at b is non-zero.
inline std::uint64_t nonzero_positions(const std::int16_t* b) {
#if defined(__SSE2__)
    return ::krv::sse2::nonzero_positions(b);
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= static_cast<std::uint64_t>(b[k] != 0) << k;
    return m;
#endif
}

// Positions from, .., to - 1 (to at most 64).
inline std::uint64_t span(unsigned from, unsigned to) {
    if (from >= to) return 0;
    const std::uint64_t below = to == 64 ? ~0ull : (1ull << to) - 1;
    return below & (~0ull << from);
}

// How the scans reach a block's coefficients (decoder/coefficients.h): all
// 64 of a full block; the corner's coefficients and the mask of a compact
// one, where the others count only as zero or not.
struct Full_block {
    std::int16_t* b;
    void clear() const { std::memset(b, 0, ::krv::coef::kFullBlock * sizeof *b); }
    std::int16_t dc() const { return b[0]; }
    void put(unsigned k, std::int16_t v) const { b[k] = v; }
    std::uint64_t nonzero() const { return nonzero_positions(b); }
    void correct(unsigned k, unsigned bit, std::int16_t p1) const { move_up(b[k], bit, p1); }
};
// A mask block: whether each position is non-zero, all that the
// refinement of a component not shown reads.
struct Mask_block {
    std::int16_t* b;
    void clear() const { ::krv::coef::set_mask(b, 0); }
    std::int16_t dc() const { return 0; }
    void put(unsigned k, std::int16_t v) const {
        ::krv::coef::set_mask(b, ::krv::coef::mask(b) | static_cast<std::uint64_t>(v != 0)
                                                            << (k & 63));
    }
    std::uint64_t nonzero() const { return ::krv::coef::mask(b); }
    void correct(unsigned, unsigned, std::int16_t) const {}
};
struct Compact_block {
    std::int16_t* b;
    void clear() const { std::memset(b, 0, ::krv::coef::kCompactBlock * sizeof *b); }
    std::int16_t dc() const { return b[0]; }
    void put(unsigned k, std::int16_t v) const {
        const unsigned slot = ::krv::coef::corner_slot[k];
        if (slot != ::krv::coef::kNotInCorner) b[slot] = v;
        ::krv::coef::set_compact_mask(b, ::krv::coef::compact_mask(b) |
                                             static_cast<std::uint64_t>(v != 0) << (k & 63));
    }
    std::uint64_t nonzero() const { return ::krv::coef::compact_mask(b); }
    void correct(unsigned k, unsigned bit, std::int16_t p1) const {
        const unsigned slot = ::krv::coef::corner_slot[k];
        if (slot != ::krv::coef::kNotInCorner) move_up(b[slot], bit, p1);
    }
};

// The number of bits set in m, in a few operations on every processor.
inline unsigned ones(std::uint64_t m) {
    m -= (m >> 1) & 0x5555555555555555ull;
    m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((m * 0x0101010101010101ull) >> 56);
}

// The next n bits (n < 64) appended to `bits`: from the cursor's register,
// or one by one through the readers where it holds too few.
[[gnu::always_inline]] inline std::uint64_t take(Cursor& c, std::uint64_t bits, unsigned n) {
    if (n == 0) return bits;
    if (c.count() < n) c.fill();
    if (c.count() >= n) [[likely]] {
        const std::uint64_t more = c.ahead() >> (64 - n);
        c.skip(n);
        return bits << n | more;
    }
    for (; n > 0; --n)
        bits = bits << 1 | static_cast<std::uint64_t>(slow_bits(c, 1) & 1);
    c.fill();
    return bits;
}

// An interval read MCU by MCU from its start, the end-of-band run ended with
// the one before (T.81 G.1.2.2): mcu(c, col, row) takes the MCU at col, row
// of a scan cols MCUs across, and the first damage ends the interval.  The
// cursor's slower paths keep it in step with IP and IM, and the interval ends
// with the position handed back to them.
template <class Mcu>
std::int16_t walk_interval(Decode& d, std::uint32_t cols, std::uint32_t from, std::uint32_t n,
                           Mcu mcu) {
    Reset_decoder(d);
    d.EOBRUN = 0;
    Cursor c(d);
    c.begin();
    std::uint32_t col = from % cols, row = from / cols;
    for (std::uint32_t i = 0; i < n; ++i) {
        mcu(c, col, row);
        if (d.screwy != 0) return -1;
        if (++col == cols) {
            col = 0;
            ++row;
        }
    }
    c.commit();
    return 0;
}

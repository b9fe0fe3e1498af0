#include "decoder/progressive/progressive.h"

#include "common/error.h"
#include "common/kernels.h"
#include "common/state.h"
#include "decoder/entropy/bits.h"
#include "decoder/entropy/cursor.h"
#include "decoder/progressive/coefficients.h"
#include "decoder/progressive/positions_sse2.h"
#include "decoder/segments/segments.h"
#include "decoder/tables/huffman_fast.h"

namespace krv {

void End_frame_process(Decode& d) {
    coef::Release(d);
    d.SOFn = 0xC0;
}

bool Scan_to_coefficients(Decode& d) {
    if (!d.decided) {
        d.decided = true;
        unsigned carried = 0;
        for (int i = 0; i < d.Ns; ++i)
            carried |= 1u << d.s2f[i];
        d.to_coefficients = d.SOFn == 0xC2 || carried != (1u << d.Nf) - 1;
    }
    return d.to_coefficients;
}

namespace {

// The readers of the scans: decode, receive and receive(1) through a cursor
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

[[gnu::noinline]] std::uint8_t slow_symbol(Cursor& c) {
    Decode& d = c.d;
    c.commit();
    const std::uint8_t v = decode(d);
    c.begin();
    return v;
}

[[gnu::noinline]] std::int16_t slow_bits(Cursor& c, std::uint8_t n) {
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

using Block_decoder = void (*)(Cursor& c, std::int16_t* b, std::uint8_t fc, std::uint8_t sc);

// extend (T.81 Figure F.12) without a branch on the value's sign, for the
// sizes 1 .. 15 of valid data; other sizes as extend has them.
[[gnu::always_inline]] inline std::int16_t extend_value(std::int16_t v, std::uint8_t t) {
    if (t == 0 || t > 15) [[unlikely]]
        return extend(v, t);
    const int low = ((v >> (t - 1)) & 1) - 1; // -1: the top bit is 0, a negative value
    return static_cast<std::int16_t>(v + (low & (1 - (1 << t))));
}

std::int16_t dc_difference(Cursor& c, std::uint8_t sc) {
    Decode& d = c.d;
    const std::uint8_t T = symbol(c, table(d, d.Td[sc]));
    const std::int16_t z = raw_bits(c, T);
    return T != 0 ? extend_value(z, T) : z;
}

std::int16_t scaled(std::int16_t v, unsigned al) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) << al);
}

// T.81 G.1.2.3: a correction bit of 1 moves the magnitude of e up by p1
// (without branches).
[[gnu::always_inline]] inline void move_up(std::int16_t& e, unsigned bit, std::int16_t p1) {
    const int apply = -static_cast<int>(bit & ((e & p1) == 0));
    const int sign = e >> 15;
    e = static_cast<std::int16_t>(e + (((p1 ^ sign) - sign) & apply));
}

std::uint64_t nonzero_positions(const std::int16_t* b);

// How the scans reach a block's coefficients (decoder/progressive/coefficients.h): all
// 64 of a full block; the corner's coefficients and the mask of a compact
// one, where the others count only as zero or not.
struct Full_block {
    std::int16_t* b;
    void clear() const { std::memset(b, 0, coef::kFullBlock * sizeof *b); }
    std::int16_t dc() const { return b[0]; }
    void put(unsigned k, std::int16_t v) const { b[k] = v; }
    std::uint64_t nonzero() const { return nonzero_positions(b); }
    void correct(unsigned k, unsigned bit, std::int16_t p1) const { move_up(b[k], bit, p1); }
};
struct Compact_block {
    std::int16_t* b;
    void clear() const { std::memset(b, 0, coef::kCompactBlock * sizeof *b); }
    std::int16_t dc() const { return b[0]; }
    void put(unsigned k, std::int16_t v) const {
        const unsigned slot = coef::corner_slot[k];
        if (slot != coef::kNotInCorner) b[slot] = v;
        coef::set_compact_mask(b, coef::compact_mask(b) | static_cast<std::uint64_t>(v != 0)
                                                              << (k & 63));
    }
    std::uint64_t nonzero() const { return coef::compact_mask(b); }
    void correct(unsigned k, unsigned bit, std::int16_t p1) const {
        const unsigned slot = coef::corner_slot[k];
        if (slot != coef::kNotInCorner) move_up(b[slot], bit, p1);
    }
};

// T.81 F.2.2: a whole block of a sequential scan, quantised.
template <class B> void sequential(Cursor& c, std::int16_t* p, std::uint8_t fc, std::uint8_t sc) {
    Decode& d = c.d;
    const B b{p};
    d.pred[fc] = static_cast<std::int16_t>(d.pred[fc] + dc_difference(c, sc));
    b.clear();
    b.put(0, d.pred[fc]);
    const Table t = table(d, d.Ta[sc] + 4);
    for (unsigned k = 1; k < 64;) {
        const std::uint8_t RS = symbol(c, t);
        const std::uint8_t ssss = RS & 0x0F, R = RS >> 4;
        if (ssss == 0) {
            if (R != 15) break;
            k += 16;
            continue;
        }
        k += R;
        // A run past the last position ends the block.
        if (k > 63) break;
        b.put(k, extend_value(raw_bits(c, ssss), ssss));
        ++k;
    }
}

// T.81 G.1.2.1: the DC value's bits above Al; then one bit at a time.
template <class B> void dc_first(Cursor& c, std::int16_t* p, std::uint8_t fc, std::uint8_t sc) {
    Decode& d = c.d;
    d.pred[fc] = static_cast<std::int16_t>(d.pred[fc] + dc_difference(c, sc));
    B{p}.put(0, scaled(d.pred[fc], d.Al));
}

template <class B> void dc_refine(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t) {
    Decode& d = c.d;
    const B b{p};
    if (one_bit(c)) b.put(0, static_cast<std::int16_t>(b.dc() | (1 << d.Al)));
}

// T.81 G.1.2.2: a band's first scan, with end-of-band runs over blocks.
template <class B> void ac_first(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t sc) {
    Decode& d = c.d;
    const B b{p};
    if (d.EOBRUN > 0) {
        --d.EOBRUN;
        return;
    }
    const unsigned se = d.Se, al = d.Al;
    const Table t = table(d, d.Ta[sc] + 4);
    for (unsigned k = d.Ss; k <= se;) {
        const std::uint8_t RS = symbol(c, t);
        const std::uint8_t s = RS & 0x0F, r = RS >> 4;
        if (s == 0) {
            if (r == 15) {
                k += 16;
                continue;
            }
            // This block is the first of the run.
            d.EOBRUN = (1u << r) - 1 + static_cast<std::uint16_t>(raw_bits(c, r));
            return;
        }
        k += r;
        if (k > se) return; // a run past the band: corrupt data
        b.put(k, scaled(extend_value(raw_bits(c, s), s), al));
        ++k;
    }
}

// Bit k set: zig-zag position k of the 64 coefficients at b is non-zero.
std::uint64_t nonzero_positions(const std::int16_t* b) {
#if defined(__SSE2__)
    return sse2::nonzero_positions(b);
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= static_cast<std::uint64_t>(b[k] != 0) << k;
    return m;
#endif
}

// Positions from, .., to - 1 (to at most 64).
std::uint64_t span(unsigned from, unsigned to) {
    if (from >= to) return 0;
    const std::uint64_t below = to == 64 ? ~0ull : (1ull << to) - 1;
    return below & (~0ull << from);
}

// The position of bit r + 1 (counting from the least significant bit) of
// those set in m, or 64 where fewer are set; without branches, over the
// running counts of the bits of each byte.
constexpr std::uint64_t kBytes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
struct Byte_select {
    std::uint8_t at[256][8] = {};
    constexpr Byte_select() {
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned bit = 0, n = 0; bit < 8; ++bit)
                if (v >> bit & 1) at[v][n++] = static_cast<std::uint8_t>(bit);
    }
};
constexpr Byte_select byte_select;

[[gnu::always_inline]] inline unsigned select_bit(std::uint64_t m, unsigned r) {
    std::uint64_t c = m - ((m >> 1) & 0x5555555555555555ull);
    c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
    c = ((c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Full) * kBytes; // byte i: bits in bytes 0 .. i
    // The bytes whose running count is at most r lie before the one wanted.
    const std::uint64_t before = (((kBytes * r) | kTops) - c) & kTops;
    const unsigned j = static_cast<unsigned>(((before >> 7) * kBytes) >> 56);
    // j = 8: fewer than r + 1 bits are set.
    const unsigned jj = j & 7;
    const unsigned done = static_cast<unsigned>(((c << 8) >> (8 * jj)) & 0xFF);
    const unsigned at = 8 * jj + byte_select.at[(m >> (8 * jj)) & 0xFF][(r - done) & 7];
    return j >= 8 ? 64 : at;
}

// The number of bits set in m, in a few operations on every processor.
unsigned ones(std::uint64_t m) {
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

// T.81 G.1.2.3: the correction bits of a block, `n` of them, the first most
// significant, one for each coefficient of `history` (non-zero before this
// scan) in order: a bit of 1 moves the magnitude up by p1.
template <class B>
void correct(const B& b, std::uint64_t history, std::uint64_t bits, unsigned n, std::int16_t p1) {
    for (std::uint64_t m = history; m != 0 && n > 0; m &= m - 1)
        b.correct(static_cast<unsigned>(__builtin_ctzll(m)), static_cast<unsigned>(bits >> --n & 1),
                  p1);
}

// T.81 G.1.2.3: a band's refinement.  A new coefficient is +-1 at bit Al in
// the (r+1)-th position from k on that no earlier scan made non-zero; the
// coefficients passed over, and those of the rest of the band in an
// end-of-band run, get correction bits.  These are gathered as they come
// and applied at the end of the block: positions beyond k keep their values
// until k passes them, and a new coefficient lies where there was none.
template <class B> void ac_refine(Cursor& c, std::int16_t* p, std::uint8_t, std::uint8_t sc) {
    Decode& d = c.d;
    const B b{p};
    const unsigned se = d.Se;
    const auto p1 = static_cast<std::int16_t>(1 << d.Al);
    const std::uint64_t band = span(d.Ss, se + 1);
    const std::uint64_t history = b.nonzero() & band;
    const unsigned total = ones(history);
    std::uint64_t bits = 0;
    unsigned k = d.Ss, taken = 0;
    if (d.EOBRUN == 0) {
        const Table t = table(d, d.Ta[sc] + 4);
        while (k <= se) {
            const std::uint8_t RS = symbol(c, t);
            const std::uint8_t s = RS & 0x0F, r = RS >> 4;
            if (s == 0 && r != 15) {
                d.EOBRUN = (1u << r) + static_cast<std::uint16_t>(raw_bits(c, r));
                break;
            }
            std::int16_t value = 0;
            if (s != 0) value = one_bit(c) ? p1 : static_cast<std::int16_t>(-p1);
            const std::uint64_t zeros = band & ~history & (~0ull << (k & 63)); // k <= Se <= 63
            const unsigned at = select_bit(zeros, r);
            // Passed over: r zero positions, the others non-zero ones; past
            // the band (corrupt data), every non-zero one that is left.
            const unsigned n = at <= se ? at - k - r : total - taken;
            bits = take(c, bits, n);
            taken += n;
            // A zero run of 16 (ZRL) writes 0 where there is 0.
            if (at <= se) b.put(at, value);
            k = at + 1;
        }
    }
    if (d.EOBRUN > 0) {
        bits = take(c, bits, total - taken);
        taken = total;
        --d.EOBRUN;
    }
    correct(b, history, bits, taken, p1);
}

template <class B> Block_decoder decoder_for(Decode& d) {
    if (d.SOFn != 0xC2) return sequential<B>;
    if (d.Ss == 0) return d.Ah == 0 ? dc_first<B> : dc_refine<B>;
    return d.Ah == 0 ? ac_first<B> : ac_refine<B>;
}

Block_decoder block_decoder(Decode& d) {
    return d.compact ? decoder_for<Compact_block>(d) : decoder_for<Full_block>(d);
}

// The scan's MCUs: one block of the component's own grid in a scan of one
// component (T.81 A.2.2), the frame's MCU otherwise (A.2.3).
struct Scan_units {
    Block_decoder decode_block;
    std::uint32_t cols, rows; // the scan's MCUs across and down
    void decode(Decode& d, Cursor& c, std::uint32_t col, std::uint32_t row) const {
        if (d.Ns == 1) {
            decode_block(c, d.grid[d.s2f[0]].block(col, row), d.s2f[0], 0);
            return;
        }
        for (std::uint8_t sc = 0; sc < d.Ns; ++sc) {
            const coef::Grid& g = d.grid[d.s2f[sc]];
            for (std::uint32_t v = 0; v < g.v; ++v)
                for (std::uint32_t h = 0; h < g.h; ++h)
                    decode_block(c, g.block(col * g.h + h, row * g.v + v), d.s2f[sc], sc);
        }
    }
};

// The cursor goes on from MCU to MCU; its slower paths keep it in step with
// IP and IM, and the interval ends with the position handed back to them.
std::int16_t decode_interval(Decode& d, const Scan_units& units, std::uint32_t from,
                             std::uint32_t n) {
    Reset_decoder(d);
    d.EOBRUN = 0;
    Cursor c(d);
    c.begin();
    std::uint32_t col = from % units.cols, row = from / units.cols;
    for (std::uint32_t i = 0; i < n; ++i) {
        units.decode(d, c, col, row);
        if (d.screwy != 0) return -1;
        if (++col == units.cols) {
            col = 0;
            ++row;
        }
    }
    c.commit();
    return 0;
}

} // namespace

std::int16_t Decode_coefficient_scan(Decode& d) {
    if (!d.held && coef::Obtain(d, d.frame_X, d.frame_Y) != 0) return -1;
    const coef::Grid& g = d.grid[d.s2f[0]];
    // T.81 A.2.2: the MCU of a scan of one component is one block.
    const Scan_units units = d.Ns == 1 ? Scan_units{block_decoder(d), g.scan_cols, g.scan_rows}
                                       : Scan_units{block_decoder(d), d.mcu_cols, d.mcu_rows};
    const std::uint32_t count = units.cols * units.rows;
    const std::uint32_t ri = static_cast<std::uint16_t>(d.Ri);
    const std::uint32_t per = ri == 0 ? count : ri;
    for (std::uint32_t i = 0, from = 0; from < count; ++i, from += per) {
        if (i > 0 && Restart_marker(d, i) != 0) return -1;
        const std::uint32_t n = count - from < per ? count - from : per;
        if (decode_interval(d, units, from, n) != 0) return -1;
    }
    return 0;
}

void Finish_coefficient_frame(Decode& d) {
    if (!d.held) return;
    coef::Write_picture(d);
    coef::Release(d);
}

} // namespace krv

// The fast kernels of a band's scans (T.81 G.1.2.2, G.1.2.3).  A first scan
// takes one or two whole coefficients at once from the look-up rows of the
// fast Huffman path where the register holds them.  In a refinement scan the
// plain decoder finds each new coefficient's place by counting through the
// zero positions and applies the correction bits one history position at a
// time; here the place comes from one bit selection over the mask of zero
// positions, and the correction bits of a block, gathered as they come, are
// spread over the positions that were non-zero before the scan at once, so
// that only the coefficients whose bit is 1 are touched.  The bits are read
// in the same order and number as the plain decoder reads them, through the
// same readers, so that the coefficients, the reader's position and any
// message are the same.
#include <bit>
#include <cstring>
#include <utility>

#include "common/kernel_set.h"
#include "common/state.h"
#include "decoder/entropy/bits.h"
#include "decoder/entropy/cursor.h"
#include "decoder/progressive/band_kernels.h"
#include "decoder/progressive/coefficients.h"
#include "decoder/progressive/positions_sse2.h"
#include "decoder/tables/huffman_fast.h"

KRV_SET_BEGIN
#include "decoder/entropy/register_fast.h"

namespace {

#include "decoder/progressive/bit_select_fast.h"
#include "decoder/progressive/coef_reader.h"

// f(0) ... f(3), straight-line.
template <class F> [[gnu::always_inline]] inline void each_quarter(F&& f) {
    [&]<int... Q>(std::integer_sequence<int, Q...>) __attribute__((always_inline)) {
        (f(Q), ...);
    }
    (std::make_integer_sequence<int, 4>{});
}

// The bits of v in the opposite order.
inline std::uint64_t reversed(std::uint64_t v) {
#if defined(__clang__)
    return __builtin_bitreverse64(v);
#else
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(v);
#endif
}

// A reader over the unstuffed bytes of one interval in memory: what the
// driver's reader would meet as an error (a code that matches nothing, bits
// past the interval's bytes, where its marker stands) sets `trouble`, and
// the reading goes on with zeros.
struct Span_reader {
    const band::Slots* tb;
    fast::Register r;
    bool trouble = false;
    const band::Gate* g = nullptr;
    const std::uint8_t* near = nullptr;
    Span_reader(const band::Slots& t, const std::uint8_t* data, std::size_t size,
                const band::Gate* gate)
        : tb(&t), g(gate), near(gate != nullptr ? gate->near : nullptr) {
        r.p = data;
        r.limit = data + size;
    }
    // Between blocks: the window read on where the reader nears its end.
    void between() {
        if (near == nullptr || r.p < near) return;
        if (!g->refill(g->ctx, r.p, r.limit, near)) trouble = true;
    }
    void fill() { r.fill(); }
    std::uint64_t ahead() const { return r.acc; }
    unsigned count() const { return r.nb; }
    void skip(unsigned n) { r.skip(n); }
    fast::Register& reg() { return r; }
    // Whether the bits taken reach into the last byte: whole bytes left
    // after them are passed over by the driver's reader in a way of its own
    // (its marker search starts on the last byte it took).
    bool ended() const { return (r.limit - r.p) * 8 + r.nb < 8; }
};

struct Band {
    Table t;
    const std::uint64_t* rows;   // the AC look-up rows of the slot
    const std::uint32_t* refine; // its refinement rows
    unsigned ss, se, al;
    std::int16_t p1;
    std::uint64_t positions;  // the band's positions
    int slot;                 // the Huffman slot of the table
    std::uint32_t eobrun = 0; // blocks still to pass over in an end-of-band run
};

[[gnu::always_inline]] inline std::uint8_t symbol(Span_reader& c, const Table&, int slot) {
    std::uint8_t v;
    unsigned len;
    if (coef::peek_symbol(*c.tb, c.r, slot, v, len)) [[likely]] {
        c.skip(len);
        return v;
    }
    c.trouble = true;
    return 0;
}
[[gnu::always_inline]] inline std::uint8_t symbol(Cursor& c, const Table& t, int) {
    return symbol(c, t);
}

// The next n bits (n <= 56) appended to bits.
[[gnu::always_inline]] inline std::uint64_t take_some(Span_reader& c, std::uint64_t bits,
                                                      unsigned n) {
    if (n == 0) return bits;
    if (c.count() < n) c.fill();
    if (c.count() < n) [[unlikely]] {
        c.trouble = true;
        return bits << n;
    }
    const std::uint64_t more = c.ahead() >> (64 - n);
    c.skip(n);
    return bits << n | more;
}
// The next n bits (n < 64): the register holds 56 at least while the bytes
// last, so that more are taken in two.
[[gnu::always_inline]] inline std::uint64_t take(Span_reader& c, std::uint64_t bits, unsigned n) {
    if (n > 32) [[unlikely]] {
        bits = take_some(c, bits, 32);
        n -= 32;
    }
    return take_some(c, bits, n);
}
// n is at most 15 here.
[[gnu::always_inline]] inline std::int16_t raw_bits(Span_reader& c, std::uint8_t n) {
    return static_cast<std::int16_t>(take(c, 0, n));
}
[[gnu::always_inline]] inline bool one_bit(Span_reader& c) {
    return take(c, 0, 1) != 0;
}

// The reader's register held in locals for the length of a block, where
// the compiler keeps it in the processor's registers: handed back to the
// reader before any of its slower readings and taken up again after.
template <class R> struct Held {
    R& c;
    fast::Register r;
    explicit Held(R& reader) : c(reader), r(reader.reg()) {}
    void put_back() { c.reg() = r; }
    // f(reader), from where the register stands.  Inline, so that the
    // register's address is not taken.
    template <class F> [[gnu::always_inline]] auto slow(F f) {
        put_back();
        const auto v = f(c);
        r = c.reg();
        return v;
    }
    // The next n bits (n < 64) appended to `bits`, as take reads them.
    [[gnu::always_inline]] std::uint64_t after(std::uint64_t bits, unsigned n) {
        if (n > r.nb) r.fill();
        if (n > r.nb) [[unlikely]]
            return slow([&](R& rd) { return take(rd, bits, n); });
        // Two shifts: n may be 0.
        bits = bits << n | (r.acc >> 1) >> (63 - n);
        r.skip(n);
        return bits;
    }
};

// The symbol of a refinement through the reader, where the refinement rows
// do not give it whole: its run and the value of a new coefficient (0:
// none), or the end of the block's symbols where it is an end-of-band run,
// whose length it sets.
struct Refine_symbol {
    unsigned r;
    std::int16_t value;
    bool ends;
};
template <class R> [[gnu::noinline]] Refine_symbol slow_refine_symbol(R& c, Band& s) {
    const std::uint8_t RS = symbol(c, s.t, s.slot);
    const unsigned size = RS & 0x0F, r = RS >> 4;
    if (size == 0 && r != 15) {
        s.eobrun =
            (1u << r) + static_cast<std::uint16_t>(raw_bits(c, static_cast<std::uint8_t>(r)));
        return {r, 0, true};
    }
    std::int16_t value = 0;
    if (size != 0) value = one_bit(c) ? s.p1 : static_cast<std::int16_t>(-s.p1);
    return {r, value, false};
}

// An end-of-band run's length, from its r bits after the code.
template <class R> [[gnu::always_inline]] inline std::uint32_t end_run(Held<R>& h, unsigned r) {
    const std::uint64_t more =
        r <= h.r.nb ? h.after(0, r) : static_cast<std::uint16_t>(h.slow([&](R& rd) {
            return raw_bits(rd, static_cast<std::uint8_t>(r));
        }));
    return (1u << r) + static_cast<std::uint32_t>(more);
}

// T.81 G.1.2.3: the correction bits of 1, at the positions set in m: each
// moves the magnitude of its coefficient up by p1.  A full block takes all
// its coefficients at once, sixteen to a vector, without a branch on the
// bits; a compact block those of its corner, one by one.
template <class B>
[[gnu::always_inline]] inline void correct_ones(const B& b, std::uint64_t m, std::int16_t p1) {
    for (; m != 0; m &= m - 1)
        b.correct(static_cast<unsigned>(std::countr_zero(m)), 1, p1);
}
[[gnu::always_inline]] inline void correct_ones(const Full_block& b, std::uint64_t m,
                                                std::int16_t p1) {
    typedef std::int16_t Lanes __attribute__((vector_size(32)));
    constexpr Lanes kBit = {1,   2,   4,    8,    16,   32,   64,    128,
                            256, 512, 1024, 2048, 4096, 8192, 16384, -32768};
    each_quarter([&](int q) {
        Lanes e;
        std::memcpy(&e, b.b + 16 * q, sizeof e);
        const auto bits = static_cast<std::int16_t>(m >> (16 * q));
        // -1 in the lanes whose bit is 1 and whose bit p1 is still 0.
        const Lanes apply = ((kBit & bits) != 0) & ((e & p1) == 0);
        const Lanes sign = e >> 15;
        e += ((p1 ^ sign) - sign) & apply;
        std::memcpy(b.b + 16 * q, &e, sizeof e);
    });
}

template <class R, class B>
[[gnu::always_inline]] inline void refine_block(R& c, const B& b, Band& s) {
    namespace re = fast::refine_entry;
    // The band's state in locals: the stores into the block would otherwise
    // make the compiler read it again after each.
    const std::uint64_t positions = s.positions;
    const std::uint32_t* const rows = s.refine;
    const unsigned se = s.se;
    const std::int16_t p1 = s.p1;
    const std::uint64_t history = b.nonzero() & positions;
    const auto total = static_cast<unsigned>(std::popcount(history));
    Held<R> h(c);
    std::uint64_t bits = 0;
    unsigned k = s.ss; // the history positions below k have their bits
    if (s.eobrun == 0) {
        std::uint64_t zeros = positions & ~history; // those from k on
        while (k <= se) {
            // The look-up reads the register as it stands where it holds
            // kLook bits, as it mostly does: topping up adds bits only below
            // those there are, so that the reading of the next bytes, whose
            // place depends on the bits just taken, goes beside the look-up
            // instead of before it.  Topped up at every symbol: a test of the
            // count would go either way from symbol to symbol, where the
            // processor cannot foresee it.
            if (h.r.nb < fast::kLook) [[unlikely]]
                h.r.fill();
            const std::uint64_t ahead = h.r.acc;
            h.r.fill();
            const std::uint32_t e = rows[ahead >> (64 - fast::kLook)];
            const unsigned len = re::bits(e);
            unsigned r;
            std::int16_t value;
            std::uint64_t from_r = e; // its lowest bit set is bit r
            if ((e & re::kEndRun) == 0 && len - 1 < h.r.nb) [[likely]] {
                h.r.skip(len);
                r = re::run(e);
                value = (e & re::kNew) == 0 ? 0
                        : (e & re::kPlus)   ? p1
                                            : static_cast<std::int16_t>(-p1);
            } else if (len - 1 < h.r.nb) {
                h.r.skip(len);
                s.eobrun = end_run(h, re::run(e));
                break;
            } else {
                const Refine_symbol y = h.slow([&](R& rd) { return slow_refine_symbol(rd, s); });
                if (y.ends) break;
                r = y.r;
                value = y.value;
                from_r = std::uint64_t{1} << r;
            }
            // The (r + 1)-th zero position from k on (none: past the band,
            // corrupt data, where the rest of the history is read below).
            const unsigned at = select::nth_set_from(zeros, from_r, r);
            if (at > 63) break;
            // The history positions passed over.
            bits = h.after(bits, at - k - r);
            // A zero run of 16 writes 0 where there is 0.
            b.put(at, value);
            zeros &= (~0ull << at) << 1;
            k = at + 1;
        }
    }
    const std::uint64_t left = k > 63 ? 0 : history >> k;
    bits = h.after(bits, static_cast<unsigned>(std::popcount(left)));
    h.put_back();
    if (s.eobrun > 0) --s.eobrun;
    if (total == 0) return;
    // The first bit read goes to the lowest history position.
    correct_ones(b, select::deposit(reversed(bits) >> (64 - total), history), p1);
}

// T.81 G.1.2.2: a band's first scan.  Where the register holds the next one
// or two whole coefficients (code and value bits) of the look-up rows of
// the fast Huffman path within the band, they are taken at once; any other
// symbol as the plain decoder takes it.
template <class R, class B>
[[gnu::always_inline]] inline void first_block(R& c, const B& b, Band& s) {
    if (s.eobrun > 0) {
        --s.eobrun;
        return;
    }
    const unsigned al = s.al;
    for (unsigned k = s.ss; k <= s.se;) {
        if (c.count() < 16) c.fill();
        const std::uint64_t e = s.rows[c.ahead() >> (64 - fast::kFast)];
        // Entries without whole coefficients have a run of 64.
        const unsigned at = k + fast::ac_entry::run(e), last = at + fast::ac_entry::step(e);
        if (last <= s.se && fast::ac_entry::bits(e) <= c.count()) [[likely]] {
            b.put(at, scaled(fast::ac_entry::first(e), al));
            b.put(last, scaled(fast::ac_entry::second(e), al));
            c.skip(fast::ac_entry::bits(e));
            k = last + 1;
            continue;
        }
        const std::uint8_t RS = symbol(c, s.t, s.slot);
        const unsigned size = RS & 0x0F, r = RS >> 4;
        if (size == 0) {
            if (r == 15) {
                k += 16;
                continue;
            }
            // This block is the first of the run.
            s.eobrun = (1u << r) - 1 + static_cast<std::uint16_t>(raw_bits(c, r));
            return;
        }
        k += r;
        if (k > s.se) return; // a run past the band: corrupt data
        b.put(k, scaled(extend_value(raw_bits(c, static_cast<std::uint8_t>(size)),
                                     static_cast<std::uint8_t>(size)),
                        al));
        ++k;
    }
}

// The band's state at an interval's start.  The table is read without
// making its slot current, which the threads of a decode share.
template <class TB> Band band_of(const TB& tb, const band::Scan& r) {
    return {{tb.look_rows[r.slot], tb.huffval[r.slot], tb.huffm[r.slot]},
            tb.ac_rows[(r.slot - 4) & 3],
            tb.refine_rows[(r.slot - 4) & 3],
            r.Ss,
            r.Se,
            r.Al,
            static_cast<std::int16_t>(1 << r.Al),
            span(r.Ss, r.Se + 1u),
            r.slot};
}

// Calls the gate, where there is one, at a row's start.
struct Row_gate {
    const band::Gate* g;
    void operator()(std::uint32_t row) const {
        if (g != nullptr) g->at_row(g->ctx, row);
    }
};
constexpr auto no_gate = [](std::uint32_t) {};

// The blocks from, .., from + n - 1, each through step; false where
// stopped says to stop after a block.  gate(row) comes before the first
// block taken of each row.
template <class B, unsigned kStride, class TB, class R, class Step, class Stop, class Gate>
bool blocks(const TB& tb, const band::Scan& r, std::uint32_t from, std::uint32_t n, R& c, Step step,
            Stop stopped, Gate gate) {
    Band s = band_of(tb, r);
    std::uint32_t col = from % r.scan_cols, row = from / r.scan_cols;
    if (n > 0) gate(row);
    for (std::uint32_t i = 0; i < n; ++i) {
        step(c, B{r.base + kStride * (std::size_t{row} * r.cols + col)}, s);
        if (stopped()) return false;
        if (++col == r.scan_cols) {
            col = 0;
            ++row;
            if (i + 1 < n) gate(row);
        }
    }
    return true;
}

// The interval through the driver's reader.
template <class B, unsigned kStride, class Step>
std::int16_t each_block(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n,
                        Step step) {
    Reset_decoder(d);
    select_table(d, r.slot);
    Cursor c(d);
    c.begin();
    if (!blocks<B, kStride>(
            d.tables, r, from, n, c, step, [&] { return d.screwy != 0; }, no_gate))
        return -1;
    c.commit();
    return 0;
}

// The interval in the form of the scan's blocks.
template <class Step>
std::int16_t by_form(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n,
                     Step step) {
    switch (r.stride) {
    case ::krv::coef::kMaskBlock:
        return each_block<Mask_block, ::krv::coef::kMaskBlock>(d, r, from, n, step);
    case ::krv::coef::kCompactBlock:
        return each_block<Compact_block, ::krv::coef::kCompactBlock>(d, r, from, n, step);
    default:
        return each_block<Full_block, ::krv::coef::kFullBlock>(d, r, from, n, step);
    }
}

} // namespace

std::int16_t band_first(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n) {
    return by_form(d, r, from, n, [](Cursor& c, const auto& b, Band& s) { first_block(c, b, s); });
}

std::int16_t refine(Decode& d, const band::Scan& r, std::uint32_t from, std::uint32_t n) {
    return by_form(d, r, from, n, [](Cursor& c, const auto& b, Band& s) { refine_block(c, b, s); });
}

int band_span(const band::Slots& tb, const band::Scan& r, const std::uint8_t* data,
              std::size_t size, std::uint32_t from, std::uint32_t n, const band::Gate* gate) {
    Span_reader c(tb, data, size, gate);
    auto step = [&](Span_reader& rd, const auto& b, Band& s) {
        if (r.Ah > 0)
            refine_block(rd, b, s);
        else
            first_block(rd, b, s);
    };
    auto stopped = [&] {
        c.between();
        return c.trouble;
    };
    const Row_gate g{gate};
    bool whole;
    switch (r.stride) {
    case ::krv::coef::kMaskBlock:
        whole = blocks<Mask_block, ::krv::coef::kMaskBlock>(tb, r, from, n, c, step, stopped, g);
        break;
    case ::krv::coef::kCompactBlock:
        whole =
            blocks<Compact_block, ::krv::coef::kCompactBlock>(tb, r, from, n, c, step, stopped, g);
        break;
    default:
        whole = blocks<Full_block, ::krv::coef::kFullBlock>(tb, r, from, n, c, step, stopped, g);
    }
    return !whole ? 1 : c.ended() ? 0 : 2;
}

namespace {

// T.81 G.1.2.1: a block's DC value of a first scan (its bits above Al) or
// its refinement bit, in the block's form.
template <class B>
void dc_block(const B& b, bool refine, std::int16_t pred, bool bit, unsigned al) {
    // A refinement stores its bit whatever it is, as a branch on a bit that
    // goes either way would cost more than the store.
    if (!refine)
        b.put(0, scaled(pred, al));
    else
        b.put(0, static_cast<std::int16_t>(b.dc() | (static_cast<int>(bit) << al)));
}
void dc_put(const band::DcPart& p, std::int16_t* b, bool refine, std::int16_t pred, bool bit,
            unsigned al) {
    switch (p.stride) {
    case ::krv::coef::kMaskBlock:
        return dc_block(Mask_block{b}, refine, pred, bit, al);
    case ::krv::coef::kCompactBlock:
        return dc_block(Compact_block{b}, refine, pred, bit, al);
    default:
        return dc_block(Full_block{b}, refine, pred, bit, al);
    }
}

} // namespace

// T.81 G.1.2.1: a DC refinement, a bit a block, through the driver's reader:
// the plain decoder's reading without its calls a block.
std::int16_t dc_refine(Decode& d, const band::Dc& s, std::uint32_t from, std::uint32_t n) {
    return walk_interval(d, s.cols, from, n, [&](Cursor& c, std::uint32_t col, std::uint32_t row) {
        for (unsigned q = 0; q < s.parts; ++q) {
            const band::DcPart& p = s.part[q];
            for (std::uint32_t v = 0; v < p.v; ++v)
                for (std::uint32_t h = 0; h < p.h; ++h)
                    dc_put(p,
                           p.base +
                               p.stride * (std::size_t{row * p.v + v} * p.cols + col * p.h + h),
                           true, 0, one_bit(c), s.Al);
        }
    });
}

int dc_span(const band::Slots& tb, const band::Dc& s, const std::uint8_t* data, std::size_t size,
            std::uint32_t from, std::uint32_t n, const band::Gate* gate) {
    Span_reader c(tb, data, size, gate);
    const Row_gate g{gate};
    const bool refine = s.Ah > 0;
    std::int16_t pred[4] = {0, 0, 0, 0};
    std::uint32_t col = from % s.cols, row = from / s.cols;
    if (n > 0) g(row);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (unsigned q = 0; q < s.parts; ++q) {
            const band::DcPart& p = s.part[q];
            for (std::uint32_t v = 0; v < p.v; ++v)
                for (std::uint32_t h = 0; h < p.h; ++h) {
                    std::int16_t* b =
                        p.base + p.stride * (std::size_t{row * p.v + v} * p.cols + col * p.h + h);
                    std::int16_t z = 0;
                    bool bit = false;
                    if (refine)
                        bit = one_bit(c);
                    else if (!coef::dc_difference(tb, c.r, p.slot, z))
                        c.trouble = true;
                    pred[q] = static_cast<std::int16_t>(pred[q] + z);
                    dc_put(p, b, refine, pred[q], bit, s.Al);
                }
        }
        c.between();
        if (c.trouble) return 1;
        if (++col == s.cols) {
            col = 0;
            ++row;
            if (i + 1 < n) g(row);
        }
    }
    return c.ended() ? 0 : 2;
}

KRV_SET_END

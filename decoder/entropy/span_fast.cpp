// The decoding of spans (common/span.h) in the fast kernel sets: the same
// register-level pieces as the block decoder of the driver's reader, over a
// register that runs through the whole span, since a span has no stuffed
// byte and no marker left in it.  The coefficients of the blocks shown go
// straight into batches across vector lanes, for the batch transforms.
#include <algorithm>
#include <iterator>

#include "common/kernel_set.h"
#include "common/span.h"
#include "common/state.h"
#include "decoder/entropy/bits.h"
#include "decoder/entropy/block.h"
#include "decoder/entropy/span_kernels.h"
#include "decoder/tables/huffman_fast.h"
#include "idct/2d.h"

KRV_SET_BEGIN
#include "decoder/entropy/register_fast.h"

namespace {

using coef::Register;

// The register over the span's bytes from bit `bit` on.
Register at_bit(const span::Input& in, std::uint64_t bit) {
    Register r;
    r.limit = in.data + in.size;
    r.p = bit / 8 < in.size ? in.data + bit / 8 : r.limit;
    r.fill();
    const auto skip = static_cast<unsigned>(bit % 8);
    if (skip <= r.nb) r.skip(skip);
    return r;
}

std::uint64_t bit_of(const span::Input& in, const Register& r) {
    return static_cast<std::uint64_t>(r.p - in.data) * 8 - r.nb;
}

// block(sc, fc) for each block of one MCU, in the order Decode_MCU takes
// them; false where one of them is.
template <class Block> [[gnu::always_inline]] inline bool each_block(const Decode& d, Block block) {
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc) {
        const std::uint8_t fc = d.s2f[sc];
        for (std::uint8_t n = 0; n < d.nb[fc]; ++n)
            if (!block(sc, fc)) return false;
    }
    return true;
}

// The blocks of one MCU, as Decode_MCU takes them, for a parse: the DC
// predictions in pred moved on, the AC coefficients passed over.  False
// where the register does not hold the MCU whole.
[[gnu::always_inline]] inline bool parse_mcu(const Decode& d, Register& r, std::int16_t* pred) {
    const Tables& tb = d.tables;
    return each_block(
        d, [&](std::uint8_t sc, std::uint8_t fc) __attribute__((always_inline)) {
            std::int16_t z;
            if (!coef::dc_difference(tb, r, d.Td[sc], z)) return false;
            pred[fc] = static_cast<std::int16_t>(pred[fc] + z);
            return coef::skip_coefficients(tb, r, d.Ta[sc], 1);
        });
}

// The positions that the transform of the decode's size reads, its side x
// side corner (all of them at full size; at an eighth, which shows the DC
// value alone, only that), ranked in zig-zag order: where a parse puts each
// zig-zag position (its rank, or one place past the ranks for the positions
// not read, whose coefficients are taken but not kept) and each rank's entry
// in a lane of a batch.
struct Reads {
    std::uint8_t place[64];
    std::uint16_t lane[64];
};
constexpr Reads make_reads(int side) {
    Reads t{};
    int rank = 0;
    for (int k = 0; k < 64; ++k) {
        const int row = zag_zig[k] / 8, col = zag_zig[k] % 8;
        const bool read = row < side && col < side;
        t.place[k] = static_cast<std::uint8_t>(read ? rank : side * side);
        if (read) t.lane[rank++] = static_cast<std::uint16_t>(zag_zig[k] * kBlockLanes);
    }
    return t;
}
// By the decode's size: full, half, quarter, eighth.
constexpr Reads kReads[4] = {make_reads(8), make_reads(4), make_reads(2), make_reads(1)};
constexpr int kSides[4] = {8, 4, 2, 1};

// The DC difference of a block of the MCU at r, the prediction of its
// component moved on; then for a component not shown (or at an eighth,
// which shows the DC value alone) its AC coefficients passed over and, for
// a shown one, the block kept as one without them.  False where the
// register does not hold the block; `done` where nothing is left to keep.
template <class Out>
[[gnu::always_inline]] inline bool keep_dc(const Decode& d, Register& r, std::uint8_t sc,
                                           std::uint8_t fc, std::int16_t* pred, Out*& out,
                                           bool dc_alone, std::int16_t& z, bool& done) {
    const Tables& tb = d.tables;
    if (!coef::dc_difference(tb, r, d.Td[sc], z)) return false;
    pred[fc] = static_cast<std::int16_t>(pred[fc] + z);
    done = !d.must_decode[fc] || dc_alone;
    if (!done) return true;
    if (!coef::skip_coefficients(tb, r, d.Ta[sc], 1)) return false;
    if (d.must_decode[fc]) {
        const std::int16_t head[2] = {z, 0};
        std::memcpy(out, head, sizeof head);
        constexpr std::size_t kHead = sizeof(head);
        out += kHead / sizeof(Out);
    }
    return true;
}

// One block of a full-size MCU for keep_mcu: what a decode of it needs kept
// at out (span::Store), out moved on past it.
[[gnu::always_inline]] inline bool keep_block(const Decode& d, Register& r, std::uint8_t sc,
                                              std::uint8_t fc, std::int16_t* pred,
                                              std::int16_t*& out) {
    std::int16_t z;
    bool done;
    if (!keep_dc(d, r, sc, fc, pred, out, false, z, done)) return false;
    if (done) return true;
    alignas(16) std::int16_t zz[64];
    coef::clear(zz);
    const coef::AcResult ac = coef::ac_coefficients(d.tables, r, zz, d.Ta[sc], 1,
                                                    coef::Places<std::uint8_t>{kReads[0].place});
    if (!ac.complete) return false;
    const unsigned kept = std::min(ac.k, 64u) - 1;
    // Most blocks' coefficients fit a byte each: kept so, two a
    // value.  Whole runs are copied, past the block's own values.
    unsigned wide = 0;
    for (int i = 1; i < 64; ++i)
        wide |= static_cast<std::uint16_t>(zz[i] + 128) >> 8u;
    const bool narrow = wide == 0;
    out[0] = z;
    out[1] = static_cast<std::int16_t>(kept | (ac.stored ? 0x100 : 0) | (narrow ? 0x200 : 0));
    if (narrow) {
        // Each as its value plus 128.
        auto* const bytes = reinterpret_cast<std::uint8_t*>(out + 2);
        for (int i = 1; i < 64; ++i)
            bytes[i - 1] = static_cast<std::uint8_t>(zz[i] + 128);
        out += 2 + (kept + 1) / 2;
    } else {
        std::memcpy(out + 2, zz + 1, 2 * 63);
        out += 2 + kept;
    }
    return true;
}

// One block of a reduced-size MCU for keep_mcu, its bytes at o (span::Store:
// the corner of side kSide that the transform reads), o moved on past them.
template <int kSide>
[[gnu::always_inline]] inline bool corner_block(const Decode& d, Register& r, std::uint8_t sc,
                                                std::uint8_t fc, std::int16_t* pred,
                                                std::uint8_t*& o) {
    std::int16_t z;
    bool done;
    if (!keep_dc(d, r, sc, fc, pred, o, kSide == 1, z, done)) return false;
    if (done) return true;
    // The corner's entries, and one more where the coefficients it does not
    // hold land.
    constexpr int kEntries = kSide * kSide;
    constexpr int kRows = (kEntries + 8) / 8;
    constexpr const Reads& reads = kReads[kSide == 4 ? 1 : 2];
    alignas(16) std::int16_t zz[8 * kRows];
    for (int row = 0; row < kRows; ++row) {
        const coef::Row zero{};
        std::memcpy(zz + 8 * row, &zero, sizeof zero);
    }
    const coef::AcResult ac = coef::ac_coefficients(d.tables, r, zz, d.Ta[sc], 1,
                                                    coef::Places<std::uint8_t>{reads.place});
    if (!ac.complete) return false;
    unsigned mask = 0;
    for (int i = 1; i < kEntries; ++i)
        mask |= unsigned{zz[i] != 0} << (i - 1);
    const std::uint16_t head[2] = {static_cast<std::uint16_t>(z),
                                   static_cast<std::uint16_t>(mask | (ac.stored ? 0x8000 : 0))};
    std::memcpy(o, head, sizeof head);
    o += sizeof head;
    // A byte each, or where it does not fit one a 0 byte and its two.
    for (unsigned m = mask; m != 0; m &= m - 1) {
        const std::int16_t v = zz[std::countr_zero(m) + 1];
        if (v >= -128 && v <= 127) {
            *o++ = static_cast<std::uint8_t>(v);
        } else {
            *o++ = 0;
            std::memcpy(o, &v, sizeof v);
            o += sizeof v;
        }
    }
    return true;
}

// The blocks of one MCU, as parse_mcu takes them, with what a decode of them
// needs kept at out (span::Store), out moved on past it.
template <int kSide>
[[gnu::always_inline]] inline bool keep_mcu(const Decode& d, Register& r, std::int16_t* pred,
                                            std::int16_t*& out) {
    if constexpr (kSide == 8) {
        return each_block(
            d, [&](std::uint8_t sc, std::uint8_t fc)
                   __attribute__((always_inline)) { return keep_block(d, r, sc, fc, pred, out); });
    } else {
        // The MCU's bytes, up to a whole value.
        auto* const from = reinterpret_cast<std::uint8_t*>(out);
        std::uint8_t* o = from;
        const bool whole = each_block(
            d, [&](std::uint8_t sc, std::uint8_t fc) __attribute__((always_inline)) {
                return corner_block<kSide>(d, r, sc, fc, pred, o);
            });
        out += (o - from + 1) / 2;
        return whole;
    }
}

// keep_mcu for the corner of side `side`.
bool keep_mcu_of(int side, const Decode& d, Register& r, std::int16_t* pred, std::int16_t*& out) {
    switch (side) {
    case 8:
        return keep_mcu<8>(d, r, pred, out);
    case 4:
        return keep_mcu<4>(d, r, pred, out);
    case 2:
        return keep_mcu<2>(d, r, pred, out);
    default:
        return keep_mcu<1>(d, r, pred, out);
    }
}

// What a store has room for: another MCU of the most blocks, all kept.
bool room(const span::Store& s, const std::int16_t* out) {
    return s.mcus < s.max_mcus &&
           static_cast<std::size_t>(out - s.values) + span::kMaxKeptMcu <= s.capacity;
}

} // namespace

std::uint32_t parse(const Decode& d, const span::Input& in, const span::Plan& plan,
                    span::Mark* marks) {
    std::uint64_t start = plan.start_bit;
    span::Store* const store = plan.store;
    const int side = kSides[d.half_size & 3];
    // A parse begun at a guess that meets a code matching nothing within its
    // first head MCUs was out of step: it begins again at the next byte.
    for (int attempt = 0;; ++attempt) {
        Register r = at_bit(in, start);
        span::Mark m{start, 0, {0, 0, 0, 0}};
        std::uint32_t n = 0, tails = 0;
        std::int16_t* out = store != nullptr ? store->values : nullptr;
        bool keep = store != nullptr;
        if (keep) store->mcus = 0;
        for (;;) {
            m.bit = bit_of(in, r);
            const bool in_tail = m.bit >= plan.tail_from;
            if (m.mcu < plan.head || (m.mcu & (plan.every - 1)) == 0 || in_tail) {
                marks[n++] = m;
                if (n == plan.capacity) return n;
            }
            if (in_tail && ++tails >= plan.tail) return n;
            if (m.mcu == plan.max_mcus) return n;
            keep = keep && room(*store, out);
            if (keep) {
                store->starts[m.mcu] = static_cast<std::uint32_t>(out - store->values);
                if (!keep_mcu_of(side, d, r, m.dc, out)) break;
                store->mcus = m.mcu + 1;
            } else if (!parse_mcu(d, r, m.dc)) {
                break;
            }
            ++m.mcu;
        }
        if (m.mcu >= plan.head || attempt == 64 || r.p == r.limit) return n;
        start = (start / 8 + 1) * 8;
    }
}

namespace {

// The decode proper takes a group of MCUs at a time (up to kGroup): their
// blocks of shown components go into batches across vector lanes
// (idct/2d.h), as many per quantisation table as they fill, and are
// reconstructed batch by batch before the MCUs are written in order.
constexpr int kLanes = KRV_SET::kBlockLanes;
constexpr int kGroup = 16;
constexpr int kMaxBlocks = span::kMaxMcuBlocks;
// Enough for kGroup MCUs of kMaxBlocks, with a part-filled batch per table.
constexpr int kBatches = kGroup * kMaxBlocks / kLanes + 4;

// Where zig-zag position k of a block in a batch lies, from its lane.
const std::array<std::uint16_t, 64> kLanePlaces = [] {
    std::array<std::uint16_t, 64> at{};
    for (int k = 0; k < 64; ++k)
        at[k] = static_cast<std::uint16_t>(zag_zig[k] * kLanes);
    return at;
}();

class Batches {
  public:
    explicit Batches(const Decode& decode) : d(decode) {}
    struct Lane {
        int batch, lane;
    };
    // A cleared lane for the next block quantised by table tq, whose samples
    // go to dest.
    Lane take(std::uint8_t tq, std::int16_t* dest) {
        if (current_[tq] < 0 || fill_[tq] == kLanes) {
            const int b = used_++;
            clear(lanes_[b]);
            for (std::int16_t*& o : out_[b])
                o = spare_;
            table_[b] = tq;
            current_[tq] = b;
            fill_[tq] = 0;
        }
        const Lane l{current_[tq], fill_[tq]++};
        out_[l.batch][l.lane] = dest;
        return l;
    }
    std::int16_t* at(Lane l) { return lanes_[l.batch] + l.lane; }
    // The lane's samples are not wanted after all.
    void drop(Lane l) { out_[l.batch][l.lane] = spare_; }
    // Every batch dequantised and transformed into its blocks; then empty.
    void flush() {
        for (int b = 0; b < used_; ++b) {
            const std::uint16_t* const q = d.tables.Q[table_[b]];
            if (d.half_size == 2) {
                corners2x2(lanes_[b], q, out_[b]);
            } else if (d.half_size) {
                KRV_SET::fidct4x4Lanes(lanes_[b], q, out_[b]);
            } else {
                KRV_SET::fidct8x8Lanes(lanes_[b], q, out_[b]);
            }
        }
        used_ = 0;
        std::fill(std::begin(current_), std::end(current_), -1);
    }

  private:
    // The entries the batch transform reads: all 64, or at half size the
    // 4x4 corner's (four runs of four entries' lanes).  In vector stores: as
    // a memset, the compiler makes each run a string store, whose start-up
    // costs more than the run.
    typedef std::int16_t Lanes __attribute__((vector_size(2 * kLanes)));
    template <int kRuns, int kEntries, int kApart>
    [[gnu::always_inline]] static void clear_runs(std::int16_t* lanes) {
        [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
            const Lanes zero{};
            (std::memcpy(lanes + kLanes * (kApart * (I / kEntries) + I % kEntries), &zero,
                         sizeof zero),
             ...);
        }
        (std::make_integer_sequence<int, kRuns * kEntries>{});
    }
    // At a quarter: each lane's 2x2 corner dequantised, (v * q) >> 3, into
    // its block and transformed there; four entries a block do not fill
    // vectors worth their moves.
    static void corners2x2(const std::int16_t* lanes, const std::uint16_t* q,
                           std::int16_t* const* out) {
        for (int j = 0; j < kLanes; ++j)
            for (int p : {0, 1, 8, 9})
                out[j][p] = static_cast<std::int16_t>(
                    static_cast<std::int16_t>(lanes[kLanes * p + j] * q[p]) >> 3);
        for (int j = 0; j < kLanes; ++j)
            KRV_SET::fidct2x2(out[j]);
    }
    void clear(std::int16_t* lanes) const {
        if (d.half_size == 2) {
            clear_runs<2, 2, 8>(lanes);
        } else if (d.half_size) {
            clear_runs<4, 4, 8>(lanes);
        } else {
            clear_runs<1, 64, 0>(lanes);
        }
    }

    alignas(32) std::int16_t lanes_[kBatches][64 * kLanes];
    const Decode& d;
    std::int16_t* out_[kBatches][kLanes];
    std::uint8_t table_[kBatches];
    int used_ = 0;
    int current_[4] = {-1, -1, -1, -1}; // the batch each table fills
    int fill_[4] = {};
    alignas(32) std::int16_t spare_[64];
};

// A block without AC coefficients: the dequantised DC term shifted, over the
// whole block (its 4x4, 2x2 or 1x1 corner at a reduced size).
void dc_only(const Decode& d, std::int16_t* b, std::int16_t dc, std::uint16_t q) {
    const auto w = static_cast<std::int16_t>(static_cast<std::int16_t>(dc * q) >> 3);
    const int n = 8 >> d.half_size;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            b[8 * y + x] = w;
}

// The blocks of one MCU, as Decode_MCU takes them, into the 64 entries each
// from m on: those of shown components through lanes of the batches (their
// samples there when the batches are flushed), the others as coefficients.
// False where the register does not hold the MCU whole.
bool mcu_into_batches(const Decode& d, Register& r, std::int16_t* pred, std::int16_t* m,
                      Batches& batches) {
    const Tables& tb = d.tables;
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc) {
        const std::uint8_t fc = d.s2f[sc];
        for (std::uint8_t n = 0; n < d.nb[fc]; ++n, m += 64) {
            std::int16_t z;
            if (!coef::dc_difference(tb, r, d.Td[sc], z)) return false;
            pred[fc] = static_cast<std::int16_t>(pred[fc] + z);
            if (!d.must_decode[fc] || d.half_size == 3) {
                // A component not shown: its coefficients only passed over;
                // so are the AC coefficients at an eighth, which shows the
                // DC value alone.
                if (!coef::skip_coefficients(tb, r, d.Ta[sc], 1)) return false;
                if (d.must_decode[fc]) dc_only(d, m, pred[fc], tb.Q[d.Tqi[fc]][0]);
                continue;
            }
            const Batches::Lane l = batches.take(d.Tqi[fc], m);
            std::int16_t* const b = batches.at(l);
            b[0] = pred[fc];
            const coef::AcResult ac = coef::ac_coefficients(
                tb, r, b, d.Ta[sc], 1, coef::Places<std::uint16_t>{kLanePlaces.data()});
            if (!ac.complete) return false;
            if (!ac.stored) {
                batches.drop(l);
                dc_only(d, m, pred[fc], tb.Q[d.Tqi[fc]][0]);
            }
        }
    }
    return true;
}

// The MCUs of a group: as few as fill a batch for each quantisation table,
// so that the blocks and samples in flight stay in the first-level cache.
int group_size(const Decode& d) {
    int fewest = kLanes;
    int per_table[4] = {};
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc) {
        const std::uint8_t fc = d.s2f[sc];
        if (d.must_decode[fc]) per_table[d.Tqi[fc] & 3] += d.nb[fc];
    }
    for (int n : per_table)
        if (n > 0) fewest = std::min(fewest, n);
    return std::clamp(kLanes / fewest, 1, kGroup);
}

} // namespace

std::uint32_t decode_span(const Decode& d, const span::Input& in, span::Mark& at,
                          std::uint32_t mcus, Position& pos) {
    Register r = at_bit(in, at.bit);
    std::int16_t pred_now[4];
    std::memcpy(pred_now, at.dc, sizeof pred_now);
    alignas(32) std::int16_t mcu[kGroup][kMaxBlocks * 64];
    Batches batches(d);
    const int group = group_size(d);
    std::uint32_t done = 0;
    for (bool whole = true; whole && done < mcus;) {
        // A group of MCUs; the last one may fall short.
        int g = 0;
        while (g < group && done + g < mcus) {
            whole = mcu_into_batches(d, r, pred_now, mcu[g], batches);
            if (!whole) break;
            ++g;
            at.bit = bit_of(in, r);
            std::memcpy(at.dc, pred_now, sizeof at.dc);
        }
        batches.flush();
        for (int i = 0; i < g; ++i)
            in.write(d, pos, d.lpdib, mcu[i]);
        done += static_cast<std::uint32_t>(g);
    }
    at.mcu += done;
    return done;
}

namespace {

// One full-size block from what a parse kept at v, v moved on past it:
// where it has AC coefficients, into the lane take() gives, and true.
template <class Take>
[[gnu::always_inline]] inline bool block_from_store(const std::int16_t*& v, Take take) {
    const unsigned kept = static_cast<std::uint16_t>(v[1]) & 0xFF;
    const bool stored = (v[1] & 0x100) != 0;
    const bool narrow = (v[1] & 0x200) != 0;
    const std::int16_t* const ac = v + 2;
    v += 2 + (narrow ? (kept + 1) / 2 : kept);
    if (!stored) return false;
    std::int16_t* const b = take();
    if (narrow) {
        const auto* const bytes = reinterpret_cast<const std::uint8_t*>(ac);
        for (unsigned k = 1; k <= kept; ++k)
            b[kLanePlaces[k]] = static_cast<std::int16_t>(bytes[k - 1] - 128);
    } else {
        for (unsigned k = 1; k <= kept; ++k)
            b[kLanePlaces[k]] = ac[k - 1];
    }
    return true;
}

// One reduced-size block from its bytes at o (the mask of its corner's
// coefficients kept after the DC difference), o moved on past them: where
// it has AC coefficients, into the lane take() gives, and true.
template <class Take>
[[gnu::always_inline]] inline bool corner_from_store(const std::uint8_t*& o, const Reads& reads,
                                                     Take take) {
    std::uint16_t word;
    std::memcpy(&word, o + 2, sizeof word);
    o += 4;
    if ((word & 0x8000) == 0) return false; // and no coefficient other than 0
    std::int16_t* const b = take();
    for (unsigned m = word & 0x7FFFu; m != 0; m &= m - 1) {
        // The byte as a signed one.
        auto v = static_cast<std::int16_t>((*o++ ^ 0x80) - 128);
        if (v == 0) {
            std::memcpy(&v, o, sizeof v);
            o += sizeof v;
        }
        b[reads.lane[std::countr_zero(m) + 1]] = v;
    }
    return true;
}

// The blocks of one MCU from what a parse kept (span::Store) at v, as
// mcu_into_batches puts them; v moved on past them.
void mcu_from_store(const Decode& d, const std::int16_t*& v, std::int16_t* pred, std::int16_t* m,
                    Batches& batches) {
    const Tables& tb = d.tables;
    const Reads& reads = kReads[d.half_size & 3];
    const bool corner = d.half_size != 0;
    const auto* o = reinterpret_cast<const std::uint8_t*>(v);
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc) {
        const std::uint8_t fc = d.s2f[sc];
        if (!d.must_decode[fc]) {
            m += 64 * d.nb[fc];
            continue;
        }
        for (std::uint8_t n = 0; n < d.nb[fc]; ++n, m += 64) {
            std::int16_t z;
            std::memcpy(&z, corner ? o : reinterpret_cast<const std::uint8_t*>(v), sizeof z);
            pred[fc] = static_cast<std::int16_t>(pred[fc] + z);
            // A lane only for a block with AC coefficients.
            auto take = [&] {
                std::int16_t* const b = batches.at(batches.take(d.Tqi[fc], m));
                b[0] = pred[fc];
                return b;
            };
            if (!(corner ? corner_from_store(o, reads, take) : block_from_store(v, take)))
                dc_only(d, m, pred[fc], tb.Q[d.Tqi[fc]][0]);
        }
    }
    // A reduced-size MCU's bytes end on a whole value.
    if (corner) v += (o - reinterpret_cast<const std::uint8_t*>(v) + 1) / 2;
}

} // namespace

void replay_span(const Decode& d, const span::Input& in, const span::Store& kept,
                 std::uint32_t first, const std::int16_t* pred, std::uint32_t mcus, Position& pos) {
    std::int16_t pred_now[4];
    std::memcpy(pred_now, pred, sizeof pred_now);
    const std::int16_t* v = kept.values + kept.starts[first];
    alignas(32) std::int16_t mcu[kGroup][kMaxBlocks * 64];
    Batches batches(d);
    const auto group = static_cast<std::uint32_t>(group_size(d));
    for (std::uint32_t done = 0; done < mcus;) {
        const std::uint32_t g = std::min(group, mcus - done);
        for (std::uint32_t i = 0; i < g; ++i)
            mcu_from_store(d, v, pred_now, mcu[i], batches);
        batches.flush();
        for (std::uint32_t i = 0; i < g; ++i)
            in.write(d, pos, d.lpdib, mcu[i]);
        done += g;
    }
}

KRV_SET_END

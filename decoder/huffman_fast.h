// The fast Huffman path: look-up rows derived from each table, a register
// of the bits ahead over a run of plain bytes, and the entries through which
// the block decoders of the fast kernel sets take whole coefficients.
//
// Precondition and hand-over.  The register covers one plain run of the
// input buffer: from the byte at IP up to the next 0xFF byte (a stuffed zero
// or a marker follows it) or the end of the valid bytes.  Inside the run,
// taking bits is only counting them; commit() hands the count back to IP
// and IM exactly as taking the same bits one by one with the reference
// reader (decoder/bits.h) leaves them.  A block decoder uses the register
// while the next whole symbol (code and value bits) lies in it; where it
// does not (the run ends, a code matches no table entry), it commits and
// hands the rest of the block to the reference reader, which deals with
// stuffed bytes, markers, refills and errors.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/state.h"
#include "decoder/bits.h"

namespace krv::fast {

// Codes of up to kLook bits are found with one look-up of the next kLook
// bits; longer ones walk the T.81 rows (maxcode, mincode, valptr) from
// length kLook + 1 on, in the register.
constexpr int kLook = 11;
// Whole coefficients (code and value bits) of up to kFast bits come from
// one look-up of the next kFast bits.
constexpr int kFast = 10;
// The symbols of a block whose coefficients are not wanted are passed over
// from one look-up of the next kSkip bits: as many as lie whole in them.
constexpr int kSkip = 11;

// --- Code entries, for each kLook-bit string: what decode's walk finds
// within those bits.  0: no code of up to kLook bits matches.
namespace code_entry {
constexpr std::uint32_t make(unsigned length, std::uint16_t position) {
    return (length << 16) | position;
}
constexpr unsigned length(std::uint32_t e) {
    return e >> 16;
}
constexpr std::uint16_t position(std::uint32_t e) {
    return static_cast<std::uint16_t>(e & 0xFFFF);
}
} // namespace code_entry

// --- DC entries, for each kFast-bit string of a slot read as a DC table.
// Whole: the code and its value bits lie within the kFast bits; bits 0-4 the
// bits they take, 16-31 the extended difference.  Value after: the code lies
// within them and its value bits go on past; bit 6 set, bits 8-11 the size
// of the value, 12-15 the code's length.  0: the slower path decides.
namespace dc_entry {
constexpr std::uint32_t kValueAfter = 1u << 6;
constexpr std::uint32_t whole(unsigned bits, std::int16_t diff) {
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(diff)) << 16) | bits;
}
constexpr std::uint32_t value_after(unsigned code_length, unsigned ssss) {
    return kValueAfter | (ssss << 8) | (code_length << 12);
}
constexpr unsigned bits(std::uint32_t e) {
    return e & 31;
}
constexpr std::int16_t diff(std::uint32_t e) {
    return static_cast<std::int16_t>(e >> 16);
}
constexpr bool is_value_after(std::uint32_t e) {
    return (e & kValueAfter) != 0;
}
constexpr unsigned size(std::uint32_t e) {
    return (e >> 8) & 0x0F;
}
constexpr unsigned code_length(std::uint32_t e) {
    return (e >> 12) & 0x0F;
}
} // namespace dc_entry

// --- AC entries, for each kFast-bit string of an AC slot: one or two whole
// coefficients that lie within the kFast bits.
//   bits 0-4   the bits they take, n;
//   bit 5      kEndsBlock: a symbol without value bits that ends the block
//              (its first run is 64, past every position);
//   bit 6      kValueAfter (below);
//   bits 8-15  the first coefficient's run (zeros before it);
//   bits 16-23 the step from the first position to the second: 0 where the
//              entry holds one coefficient, given twice at the same place;
//   bits 32-47 the first value, 48-63 the second.
// Value after: the code lies within the kFast bits, its value bits do not:
// bits 0-4 the code's length, 8-15 64 (past every position, so the run of
// whole coefficients stops at it), 32-39 the run, 40-47 the size.
// kNone: the slower path decides; its first run, 64, stops the run of whole
// coefficients too, so that only a position past the block ends that run
// where the register is known to hold the bits of every entry.
namespace ac_entry {
constexpr std::uint64_t kNone = 64u << 8;
constexpr std::uint64_t kEndsBlock = 1u << 5;
constexpr std::uint64_t kValueAfter = 1u << 6;
constexpr std::uint64_t one(unsigned bits, unsigned run, std::int16_t v) {
    const std::uint64_t u = static_cast<std::uint16_t>(v);
    return (u << 48) | (u << 32) | (static_cast<std::uint64_t>(run) << 8) | bits;
}
constexpr std::uint64_t two(unsigned bits, unsigned run, std::int16_t v1, unsigned step,
                            std::int16_t v2) {
    return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(v2)) << 48) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(v1)) << 32) |
           (static_cast<std::uint64_t>(step) << 16) | (static_cast<std::uint64_t>(run) << 8) | bits;
}
constexpr std::uint64_t ends_block(unsigned bits) {
    return kEndsBlock | (64u << 8) | bits;
}
constexpr std::uint64_t value_after(unsigned code_length, unsigned run, unsigned ssss) {
    return (static_cast<std::uint64_t>(ssss) << 40) | (static_cast<std::uint64_t>(run) << 32) |
           (64u << 8) | kValueAfter | code_length;
}
constexpr unsigned bits(std::uint64_t e) {
    return e & 31;
}
// The shift that takes a whole entry's bits off the register: for an entry
// without kEndsBlock the low six bits are its bit count, and a shift takes
// its count from them without a mask.
constexpr unsigned shift(std::uint64_t e) {
    return e & 63;
}
constexpr unsigned run(std::uint64_t e) {
    return (e >> 8) & 0xFF;
}
constexpr unsigned step(std::uint64_t e) {
    return (e >> 16) & 0xFF;
}
constexpr std::int16_t first(std::uint64_t e) {
    return static_cast<std::int16_t>(e >> 32);
}
constexpr std::int16_t second(std::uint64_t e) {
    return static_cast<std::int16_t>(e >> 48);
}
constexpr bool ends(std::uint64_t e) {
    return (e & kEndsBlock) != 0;
}
constexpr bool is_value_after(std::uint64_t e) {
    return (e & kValueAfter) != 0;
}
constexpr unsigned after_run(std::uint64_t e) {
    return (e >> 32) & 0xFF;
}
constexpr unsigned after_size(std::uint64_t e) {
    return (e >> 40) & 0x0F;
}
} // namespace ac_entry

// --- Skip entries, for each kSkip-bit string of an AC slot: the symbols
// that lie whole within the kSkip bits, for a block whose coefficients are
// not wanted (a component not shown), as far as the first symbol that does
// not, or the one that ends the block.
//   bits 0-4   the bits they take;
//   bit 5      the last of them ends the block;
//   bits 8-15  the positions the coefficients before it move on.
// 0: not one symbol lies whole within the kSkip bits.
namespace skip_entry {
constexpr std::uint32_t kEndsBlock = 1u << 5;
constexpr std::uint32_t make(unsigned bits, unsigned positions, bool ends) {
    return (positions << 8) | (ends ? kEndsBlock : 0u) | bits;
}
constexpr unsigned bits(std::uint32_t e) {
    return e & 31;
}
constexpr unsigned positions(std::uint32_t e) {
    return (e >> 8) & 0xFF;
}
constexpr bool ends(std::uint32_t e) {
    return (e & kEndsBlock) != 0;
}
} // namespace skip_entry

// The rows of the eight slots, derived when a table is defined.
extern std::uint32_t look_rows[8][1 << kLook];
extern std::uint32_t dc_rows[8][1 << kFast];
extern std::uint64_t ac_rows[4][1 << kFast];
extern std::uint32_t skip_rows[4][1 << kSkip];

// Derives the rows of slot n from its maxcode, mincode and valptr rows and
// values; forget_rows empties them while the slot is being redefined, so
// that a definition that fails part way leaves only the slower path.
void derive_rows(int n);
void forget_rows(int n);

// The end of the plain run that starts with the byte at IP: the next 0xFF
// byte after it or the end of the valid bytes.  Remembered until the buffer
// changes.
const std::uint8_t* run_end();

// Tops up a register of nb bits ahead (most significant first) from the
// bytes at p, up to limit: at least 56 bits, or all that are left.  The bits
// beyond the count are those of the bytes that follow, up to limit, or zeros.
[[gnu::always_inline]] inline void top_up(std::uint64_t& acc, unsigned& nb, const std::uint8_t*& p,
                                          const std::uint8_t* limit) {
    if (limit - p >= 8) [[likely]] {
        std::uint64_t raw; // the eight bytes, the first most significant
        std::memcpy(&raw, p, 8);
        if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap64(raw);
        acc |= raw >> nb;
        p += (63 - nb) >> 3;
        nb |= 56;
    } else {
        while (nb <= 56 && p < limit) {
            acc |= static_cast<std::uint64_t>(*p++) << (56 - nb);
            nb += 8;
        }
    }
}

// The register over a plain run.
struct Register {
    std::uint64_t acc = 0; // the bits ahead, most significant first
    unsigned nb = 0;       // how many of them are valid
    const std::uint8_t* p = nullptr;
    const std::uint8_t* limit = nullptr;
    void fill() { top_up(acc, nb, p, limit); }
    void skip(unsigned n) {
        acc <<= n;
        nb -= n;
    }
    // The next n bits (1 ... 16) as an unsigned number.
    std::uint16_t peek(unsigned n) const { return static_cast<std::uint16_t>(acc >> (64 - n)); }
};

class Cursor {
  public:
    // Starts over the run at IP.  Inactive, where the byte at IP is still to
    // be entered or no valid byte is left: every reading then takes the
    // reference reader.
    void begin();
    bool active() const { return active_; }
    Register& reg() { return r_; }
    // Hands the bits taken back to IP and IM.
    void commit();
    // After commit: whether the cursor still stands where IP and IM are, over
    // the same bytes, so that the next block can go on with it as it is.
    bool current() const {
        return active_ && IP == ip_ && IM == im_ && generation_ == bits::buffer_generation &&
               !bits::fresh_interval;
    }

  private:
    static inline const std::uint8_t nowhere_[1] = {0};
    Register r_;
    unsigned start_ = 0; // the bit of base_ the run starts at
    const std::uint8_t* base_ = nullptr;
    const std::uint8_t* ip_ = nullptr; // IP and IM as the last commit left them
    std::uint8_t im_ = 0;
    unsigned generation_ = 0;
    bool active_ = false;
};

// The cursor of the last block decoded, for the next one.
extern Cursor last_cursor;

} // namespace krv::fast

// The fast Huffman path: look-up rows derived from each table, a register
// of the bits ahead over a run of plain bytes, and the entries through which
// the block decoders of the fast kernel sets take whole coefficients.
//
// Precondition and hand-over.  The register covers one plain run of the
// input buffer: from the byte at IP up to the next 0xFF byte (a stuffed zero
// or a marker follows it) or the end of the valid bytes.  Inside the run,
// taking bits is only counting them; commit() hands the count back to IP
// and IM exactly as taking the same bits one by one with the reference
// reader (decoder/entropy/bits.h) leaves them.  A block decoder uses the register
// while the next whole symbol (code and value bits) lies in it; where it
// does not (the run ends, a code matches no table entry), it commits and
// hands the rest of the block to the reference reader, which deals with
// stuffed bytes, markers, refills and errors.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/state.h"

namespace krv::fast {

// kLook, kFast and kSkip: common/state.h.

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

// --- Refinement entries, for each kLook-bit string of an AC slot read in a
// band's refinement (T.81 G.1.2.3): the symbol whose code starts the string
// and, for a new coefficient, its sign bit after the code.
//   bits 0-15   1 << r, r the run: the zero positions passed over before
//               the place, so that the lowest bit set is bit r (a bit
//               selection finds the place straight from the entry);
//   bits 16-19  r;
//   bits 20-23  the bits they take (0: the slower path decides);
//   bit 24      kNew: a new coefficient (any size but 0), its sign bit taken;
//   bit 25      kPlus: that sign bit is 1;
//   bit 26      kEndRun: an end-of-band run, whose r bits follow the code.
// A symbol of size 0 and run 15 is neither: 16 zero positions passed over.
namespace refine_entry {
constexpr std::uint32_t kNew = 1u << 24;
constexpr std::uint32_t kPlus = 1u << 25;
constexpr std::uint32_t kEndRun = 1u << 26;
constexpr std::uint32_t make(unsigned bits, unsigned r, std::uint32_t flags) {
    return (1u << r) | (r << 16) | (bits << 20) | flags;
}
constexpr unsigned bits(std::uint32_t e) {
    return (e >> 20) & 15;
}
constexpr unsigned run(std::uint32_t e) {
    return (e >> 16) & 15;
}
} // namespace refine_entry

// The rows of the eight slots (Tables): derived when a table is defined.
// Derives the rows of slot n from its maxcode, mincode and valptr rows and
// values; forget_rows empties them while the slot is being redefined, so
// that a definition that fails part way leaves only the slower path.
void derive_rows(Tables& t, int n);
void forget_rows(Tables& t, int n);

} // namespace krv::fast

namespace krv {

// T.81 Figure F.12.  Only t = 1 .. 15 occur in valid data; for any other size
// (corrupt data) v is returned as it stands.
inline std::int16_t extend(std::int16_t v, std::uint8_t t) {
    if (t == 0 || t > 15) return v;
    if (v < (1 << (t - 1))) return static_cast<std::int16_t>(v - (1 << t) + 1);
    return v;
}

} // namespace krv

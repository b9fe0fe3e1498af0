// The marker search, the byte readers and Huffman decoding (T.81 F.2.2).
#pragma once
#include <cstdint>
#include <cstring>

#include "common/state.h"

namespace krv {

std::uint8_t getFF();
std::uint8_t nextbyte();
void get2nibbles(std::uint8_t* a, std::uint8_t* b);
std::int16_t next2bytes();

// Bit reader.  reset_bits: the byte at IP is the next one entered, without
// IP moving.
void reset_bits();

// Makes slot l (0-3 DC, 4-7 AC) the current table of decode.
void use_table(int l);
namespace bits {
extern int current_slot; // the slot use_table made current, or -1
}
// The same, where slot l is not current already; forget_table: the current
// slot is being redefined.
inline void select_table(int l) {
    if (bits::current_slot != l) use_table(l);
}
inline void forget_table() {
    bits::current_slot = -1;
}
// Derives the decoding rows of slot n that decode works from, after its
// maxcode, mincode and valptr rows have been built.
void derive_rows(int n);
// Empties the whole-coefficient rows of slot n while it is being redefined,
// so that a definition that fails part way leaves them to the slower path.
void forget_fast_rows(int n);

inline std::int16_t extend(std::int16_t v, std::uint8_t t);

namespace bits {
// The rows of the current table as decode compares them: the largest code
// of each length as a non-negative number, or -1 where the length has no
// code; and the offset that turns a code into its value's position.
extern const std::int32_t* max_row;
extern const std::uint16_t* off_row;
// Enters the next byte of entropy-coded data; false after a marker.
bool enter();
std::uint8_t no_code();
extern bool fresh_interval; // the byte at IP is still to be entered
// For each kLook-bit string, what decode's walk over the rows finds within
// its first kLook bits: the code length in the high half and the value's
// position in the low half; 0 where no code of up to kLook bits matches.
extern const std::uint32_t* look_row;
constexpr int kLook = 11;

// For each kFast-bit string, the whole of the next coefficient when its code
// and its bits both lie within those kFast bits: bits 0-4 the number of bits
// it takes, bits 16-31 the extended value; 0 where the string needs the
// slower path.  dc_fast is the DC reading of each of the eight slots; where
// the code lies within the kFast bits and its value bits do not, the entry
// is kValueAfter, the size of the value in bits 8-11 and the code's length
// in bits 12-15 (bits 0-4 zero).
constexpr int kFast = 10;
constexpr std::uint32_t kEndsBlock = 1u << 5;
constexpr std::uint32_t kValueAfter = 1u << 6;
constexpr unsigned kEnded = 0x100;
extern std::uint32_t dc_fast[8][1 << kFast];
// The AC reading of slots 4 to 7: one or two whole coefficients, where both
// lie within the kFast bits: bits 0-4 the bits they take, 5 kEndsBlock for a
// symbol that ends the block (its run 64, past every position), 8-15 the
// first run, 16-23 the step from the first position to the second (0 where
// there is one coefficient, given twice), 32-47 and 48-63 the two values.
// Where the code lies within the kFast bits and its value bits do not: bit 6
// kValueAfter, bits 0-4 the code's length, 8-15 64 (past every position),
// 32-39 the run and 40-47 the size of the value.
extern std::uint64_t ac_pairs[4][1 << kFast];

// The input buffer has been read again or written: a plain run found before
// no longer holds.
void buffer_changed();
extern unsigned buffer_generation; // counts the calls of buffer_changed
// The end of the plain run that starts with the byte at IP: the next 0xFF
// byte after it (a stuffed zero or a marker follows) or the end of the valid
// bytes.  Remembered until the buffer changes.
const std::uint8_t* run_end();

// Tops up a register of nb bits ahead (most significant first) from the bytes
// at p, up to limit: at least 56 bits, or all that are left.  The bits beyond
// the count are those of the bytes that follow, up to limit, or zeros.
[[gnu::always_inline]] inline void top_up(std::uint64_t& acc, unsigned& nb, const std::uint8_t*& p,
                                          const std::uint8_t* limit) {
    if (limit - p >= 8) [[likely]] {
        std::uint64_t raw;
        std::memcpy(&raw, p, 8);
        acc |= __builtin_bswap64(raw) >> nb;
        p += (63 - nb) >> 3;
        nb |= 56;
    } else {
        while (nb <= 56 && p < limit) {
            acc |= static_cast<std::uint64_t>(*p++) << (56 - nb);
            nb += 8;
        }
    }
}

// A reader for a run of the buffer that holds no byte to be entered with
// care: from the byte at IP up to, not including, run_end().  Inside the run
// taking bits is only counting them: the bits ahead are kept in a register,
// most significant first, and the count is handed back to IP and IM by
// commit, exactly as taking the same bits one by one leaves them.  Outside
// it, decode and receive do the work.
class Cursor {
  public:
    void begin() {
        // Inactive: no bits ever become available, so every reading takes
        // the bit-by-bit path.
        acc_ = 0;
        nb_ = 0;
        base_ = p_ = limit_ = nowhere_;
#ifdef KRV_BITWISE_ONLY
        active_ = false;
        return;
#endif
        active_ = !fresh_interval && IP < IEnd;
        if (!active_) return;
        generation_ = buffer_generation;
        base_ = IP;
        start_ = IM ? 7 - __builtin_ctz(IM) : 8;
        limit_ = run_end();
        p_ = base_ + (start_ >> 3);
        fill();
        const unsigned r = start_ & 7;
        acc_ <<= r;
        nb_ -= r;
    }
    // Tops the register up from the run: at least 56 bits, or all that the
    // run has left.
    void fill() {
        top_up(acc_, nb_, p_, limit_);
    }
    // The bits ahead, most significant first; `count` of them are valid.
    std::uint64_t ahead() const {
        return acc_;
    }
    unsigned count() const {
        return nb_;
    }
    void skip(unsigned n) {
        acc_ <<= n;
        nb_ -= n;
    }
    // Takes whole coefficients from the pair rows `fast` into block b
    // (natural order) from position k on, as long as each lies within the bits there
    // are and lands inside the block; then a symbol that ends the block, if
    // the rows hold it.  Returns the next position, with kEnded added when
    // the block has ended.  Out of line: the loop has every register.
    unsigned whole_coefficients(std::int16_t* b, const std::uint64_t* fast, unsigned k);
    void commit() {
        if (!active_) return;
        const auto pos = static_cast<unsigned>((p_ - base_) * 8 - nb_);
        if (pos != start_) {
            const unsigned off = pos >> 3, rem = pos & 7;
            if (rem == 0) {
                IP = const_cast<std::uint8_t*>(base_) + off - 1;
                IM = 0;
            } else {
                IP = const_cast<std::uint8_t*>(base_) + off;
                IM = static_cast<std::uint8_t>(0x80 >> rem);
            }
        }
        ip_ = IP;
        im_ = IM;
    }
    // After commit: whether the cursor still stands where IP and IM are, over
    // the same bytes, so that the next block can go on with it as it is.
    bool current() const {
        return active_ && IP == ip_ && IM == im_ && generation_ == buffer_generation &&
               !fresh_interval;
    }

  private:
    static inline const std::uint8_t nowhere_[1] = {0};
    std::uint64_t acc_ = 0;
    unsigned nb_ = 0, start_ = 0;
    const std::uint8_t* base_ = nullptr;
    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
    const std::uint8_t* ip_ = nullptr; // IP and IM as the last commit left them
    std::uint8_t im_ = 0;
    unsigned generation_ = 0;
    bool active_ = false;
};

// The cursor of the last block decoded, for the next one.
extern Cursor last_cursor;

} // namespace bits

// T.81 Figure F.16: one bit at a time, straight from the byte at IP through
// the mask IM, compared with the largest code of each length.
std::uint8_t decode();
// The next ssss bits, first bit most significant; of more than 16 bits only
// the last 16 remain.
std::int16_t receive(std::uint8_t ssss);

// T.81 Figure F.12.  Only t = 1 .. 15 occur in valid data; for any other size
// (corrupt data) v is returned as it stands.
inline std::int16_t extend(std::int16_t v, std::uint8_t t) {
    if (t == 0 || t > 15) return v;
    if (v < (1 << (t - 1))) return static_cast<std::int16_t>(v - (1 << t) + 1);
    return v;
}

} // namespace krv

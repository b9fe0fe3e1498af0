// The marker search, the byte readers and Huffman decoding (T.81 F.2.2).
#pragma once
#include <cstdint>
#include <cstring>

#include "decoder/state.h"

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
// Derives the decoding rows of slot n that decode works from, after its
// maxcode, mincode and valptr rows have been built.
void derive_rows(int n);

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
// For each 9-bit string, what decode's walk over the rows finds within its
// first 9 bits: the code length in the high half and the value's position in
// the low half; 0 where no code of up to 9 bits matches.
extern const std::uint32_t* look_row;
constexpr int kLook = 9;

// A reader for a run of the buffer that holds no byte to be entered with
// care: from the byte at IP up to, not including, the next 0xFF byte (a
// stuffed zero or a marker follows it) or the end of the valid bytes.  Inside
// the run taking bits is only counting them: the count is kept in a register
// and handed back to IP and IM by commit, exactly as taking the same bits one
// by one leaves them.  Outside it, decode and receive do the work.
class Cursor {
  public:
    void begin() {
#ifdef KRV_BITWISE_ONLY
        active_ = false;
        return;
#endif
        active_ = !fresh_interval;
        if (!active_) return;
        base_ = IP;
        start_ = pos_ = IM ? 7 - __builtin_ctz(IM) : 8;
        const std::uint8_t* lim = IEnd - base_ > 512 ? base_ + 512 : IEnd;
        safe_ = lim;
        if (base_ + 1 < lim) {
            const void* ff =
                std::memchr(base_ + 1, 0xFF, static_cast<std::size_t>(lim - base_ - 1));
            if (ff) safe_ = static_cast<const std::uint8_t*>(ff);
        }
    }
    // The next bits, most significant first (at least 57 of them), when the
    // eight bytes that hold them lie inside the run.
    bool peek(std::uint64_t& w) const {
        if (!active_) return false;
        const std::uint8_t* p = base_ + (pos_ >> 3);
        if (p + 8 > safe_) return false;
        std::uint64_t raw;
        std::memcpy(&raw, p, 8);
        w = __builtin_bswap64(raw) << (pos_ & 7);
        return true;
    }
    void skip(unsigned n) {
        pos_ += n;
    }
    void commit() const {
        if (!active_ || pos_ == start_) return;
        const unsigned off = pos_ >> 3, rem = pos_ & 7;
        if (rem == 0) {
            IP = const_cast<std::uint8_t*>(base_) + off - 1;
            IM = 0;
        } else {
            IP = const_cast<std::uint8_t*>(base_) + off;
            IM = static_cast<std::uint8_t>(0x80 >> rem);
        }
    }

  private:
    const std::uint8_t* base_ = nullptr;
    const std::uint8_t* safe_ = nullptr;
    unsigned pos_ = 0, start_ = 0;
    bool active_ = false;
};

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

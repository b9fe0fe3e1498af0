// The register of the fast Huffman path: the bits ahead over a run of plain
// bytes, most significant first, and the cursor that keeps one over the
// input buffer from block to block (decoder/entropy/cursor.h).
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace krv {
struct Decode;
} // namespace krv

namespace krv::fast {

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
    void begin(Decode& d);
    bool active() const { return active_; }
    Register& reg() { return r_; }
    // Hands the bits taken back to IP and IM.
    void commit(Decode& d);
    // After commit: whether the cursor still stands where IP and IM are, over
    // the same bytes, so that the next block can go on with it as it is
    // (decoder/entropy/cursor.h).
    bool current(const Decode& d) const;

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

} // namespace krv::fast

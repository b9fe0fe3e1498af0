// The rows of the fast Huffman path (decoder/tables/huffman_fast.h), and the
// tables' making and giving back.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/state.h"
#include "decoder/tables/huffman_fast.h"
#include "platform/kernel.h"

namespace krv {

Tables::Tables() {
    // A slot never defined leaves every string to the slower path, as one
    // forgotten does.
    for (auto& row : ac_rows)
        std::fill(std::begin(row), std::end(row), fast::ac_entry::kNone);
}

Tables::~Tables() {
    for (int n = 0; n < 8; ++n)
        for (BufHandle h : {hhv[n], hhs[n], hhc[n]})
            if (h != 0) {
                win::LocalUnlock(h);
                win::LocalFree(h);
            }
}

} // namespace krv

namespace krv::fast {

namespace {

// Figure F.16's walk over the first kLook bits of string s.
std::uint32_t walk(const Tables& tb, int n, std::uint32_t s) {
    std::int32_t code = 0;
    for (int l = 0; l < kLook; ++l) {
        code = 2 * code + ((s >> (kLook - 1 - l)) & 1);
        if (tb.maxcode[n][l] != -1 && code <= static_cast<std::uint16_t>(tb.maxcode[n][l])) {
            const auto k = static_cast<std::uint16_t>(tb.valptr[n][l] + code -
                                                      static_cast<std::uint16_t>(tb.mincode[n][l]));
            return code_entry::make(static_cast<unsigned>(l + 1), k);
        }
    }
    return 0;
}

// The symbol whose code starts string s of `width` bits (kFast unless
// given), with the code's length; false where none of up to `width` bits
// matches a value of the slot.
bool symbol_of(const Tables& tb, int n, std::uint32_t s, std::uint8_t& value, unsigned& len,
               unsigned width = kFast) {
    const std::uint32_t e = tb.look_rows[n][s << (kLook - width)];
    if (e == 0 || code_entry::position(e) >= tb.huffm[n]) return false;
    len = code_entry::length(e);
    if (len > width) return false;
    value = tb.huffval[n][code_entry::position(e)];
    return true;
}

// The ssss value bits after a code of len bits in string s, extended, if
// they lie within the string.
bool value_in(std::uint32_t s, unsigned len, unsigned ssss, std::int16_t& v) {
    if (len + ssss > static_cast<unsigned>(kFast)) return false;
    const unsigned raw = (s >> (kFast - len - ssss)) & ((1u << ssss) - 1);
    v = ssss == 0 ? 0 : extend(static_cast<std::int16_t>(raw), static_cast<std::uint8_t>(ssss));
    return true;
}

std::uint32_t dc_of(const Tables& tb, int n, std::uint32_t s) {
    std::uint8_t t;
    unsigned len;
    std::int16_t v;
    if (!symbol_of(tb, n, s, t, len) || t > 15) return 0;
    if (value_in(s, len, t, v)) return dc_entry::whole(len + t, v);
    return dc_entry::value_after(len, t);
}

// The AC reading of string s with one coefficient.
std::uint64_t ac_one(const Tables& tb, int n, std::uint32_t s) {
    std::uint8_t rs;
    unsigned len;
    std::int16_t v;
    if (!symbol_of(tb, n, s, rs, len)) return ac_entry::kNone;
    const unsigned ssss = rs & 0x0F, r = rs >> 4;
    // The run of 16 zeros stays with the slower path; every other symbol
    // without value bits ends the block.
    if (ssss == 0) return r == 15 ? ac_entry::kNone : ac_entry::ends_block(len);
    if (value_in(s, len, ssss, v)) return ac_entry::one(len + ssss, r, v);
    return ac_entry::value_after(len, r, ssss);
}

// Two whole coefficients where both lie within the kFast bits: the second is
// what the bits after the first begin with (zeros after the string decide
// nothing of a symbol that ends within it).
std::uint64_t ac_pair(const std::uint64_t* one, std::uint32_t s) {
    const std::uint64_t e1 = one[s];
    auto whole = [](std::uint64_t e) {
        return e != ac_entry::kNone && !ac_entry::ends(e) && !ac_entry::is_value_after(e);
    };
    const unsigned n1 = ac_entry::bits(e1);
    if (!whole(e1) || n1 >= static_cast<unsigned>(kFast)) return e1;
    const std::uint64_t e2 = one[(s << n1) & ((1u << kFast) - 1)];
    const unsigned n2 = ac_entry::bits(e2);
    if (!whole(e2) || n1 + n2 > static_cast<unsigned>(kFast)) return e1;
    return ac_entry::two(n1 + n2, ac_entry::run(e1), ac_entry::first(e1), 1 + ac_entry::run(e2),
                         ac_entry::first(e2));
}

// The symbols that lie whole within kSkip-bit string s, for skipping: as
// many as fit, up to one that ends the block, moving the position on by no
// more than 63.
std::uint32_t skip_of(const Tables& tb, int n, std::uint32_t s) {
    constexpr unsigned kBits = kSkip;
    unsigned bits = 0, positions = 0;
    bool ends = false;
    while (!ends && bits < kBits) {
        std::uint8_t rs;
        unsigned len;
        // Zeros after the string decide nothing of a code that ends within it.
        if (!symbol_of(tb, n, (s << bits) & ((1u << kBits) - 1), rs, len, kBits) ||
            len > kBits - bits)
            break;
        const unsigned ssss = rs & 0x0F, r = rs >> 4;
        const unsigned step = ssss == 0 ? (r == 15 ? 16u : 0u) : r + 1;
        if (len + ssss > kBits - bits || positions + step > 63) break;
        bits += len + ssss;
        positions += step;
        ends = ssss == 0 && r != 15;
    }
    return bits == 0 ? 0 : skip_entry::make(bits, positions, ends);
}

// The refinement reading of kLook-bit string s: the code and, after a code
// of a new coefficient, its sign bit, where they lie within the string.
std::uint32_t refine_of(const Tables& tb, int n, std::uint32_t s) {
    std::uint8_t rs;
    unsigned len;
    if (!symbol_of(tb, n, s, rs, len, kLook)) return 0;
    const unsigned ssss = rs & 0x0F, r = rs >> 4;
    if (ssss == 0) return refine_entry::make(len, r, r == 15 ? 0 : refine_entry::kEndRun);
    if (len + 1 > static_cast<unsigned>(kLook)) return 0;
    const bool plus = (s >> (kLook - len - 1)) & 1;
    return refine_entry::make(len + 1, r, refine_entry::kNew | (plus ? refine_entry::kPlus : 0));
}

} // namespace

void derive_rows(Tables& tb, int n) {
    static_assert(kLook >= kFast && kLook >= kSkip);
    for (std::uint32_t s = 0; s < (1u << kLook); ++s)
        tb.look_rows[n][s] = walk(tb, n, s);
    for (std::uint32_t s = 0; s < (1u << kFast); ++s)
        tb.dc_rows[n][s] = dc_of(tb, n, s);
    if (n < 4) return;
    std::uint64_t one[1 << kFast];
    for (std::uint32_t s = 0; s < (1u << kFast); ++s)
        one[s] = ac_one(tb, n, s);
    for (std::uint32_t s = 0; s < (1u << kFast); ++s)
        tb.ac_rows[n - 4][s] = ac_pair(one, s);
    for (std::uint32_t s = 0; s < (1u << kSkip); ++s)
        tb.skip_rows[n - 4][s] = skip_of(tb, n, s);
    for (std::uint32_t s = 0; s < (1u << kLook); ++s)
        tb.refine_rows[n - 4][s] = refine_of(tb, n, s);
}

void forget_rows(Tables& tb, int n) {
    std::memset(tb.look_rows[n], 0, sizeof tb.look_rows[n]);
    std::memset(tb.dc_rows[n], 0, sizeof tb.dc_rows[n]);
    if (n >= 4) {
        std::fill(std::begin(tb.ac_rows[n - 4]), std::end(tb.ac_rows[n - 4]), ac_entry::kNone);
        std::memset(tb.skip_rows[n - 4], 0, sizeof tb.skip_rows[n - 4]);
        std::memset(tb.refine_rows[n - 4], 0, sizeof tb.refine_rows[n - 4]);
    }
}

} // namespace krv::fast

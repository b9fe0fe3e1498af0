// Bit selection for the refinement kernels, included inside the
// KRV_SET_BEGIN region of a fast kernel source: a set whose header says
// KRV_SET_BMI2 (and includes <immintrin.h>) has BMI2's deposit, the others
// walk the bits.
#pragma once

namespace select {

// The position of the (r + 1)-th bit set in m, counting from the least
// significant bit, or 64 where fewer are set.
[[gnu::always_inline]] inline unsigned nth_set(std::uint64_t m, unsigned r) {
#if defined(KRV_SET_BMI2)
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << r, m)));
#else
    for (; r > 0 && m != 0; --r)
        m &= m - 1;
    return m == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(m));
#endif
}

// nth_set(m, r), where the lowest bit set in `from_r` is bit r (r < 16) and
// any bits above it may be set: one deposit, without r.
[[gnu::always_inline]] inline unsigned nth_set_from(std::uint64_t m, std::uint64_t from_r,
                                                    unsigned r) {
#if defined(KRV_SET_BMI2)
    static_cast<void>(r);
    // The deposit's lowest bit set is the one bit r puts in place.
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(from_r, m)));
#else
    static_cast<void>(from_r);
    return nth_set(m, r);
#endif
}

// The bits of v, the least significant first, placed in turn at the bits set
// in m, from its least significant up.
[[gnu::always_inline]] inline std::uint64_t deposit(std::uint64_t v, std::uint64_t m) {
#if defined(KRV_SET_BMI2)
    return _pdep_u64(v, m);
#else
    std::uint64_t out = 0;
    for (; m != 0 && v != 0; m &= m - 1, v >>= 1)
        out |= (v & 1) * (m & -m);
    return out;
#endif
}

} // namespace select

// The one place where a kernel set is chosen and its table filled.
#include "common/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder/entropy/block.h"
#include "decoder/entropy/span_kernels.h"
#include "idct/2d.h"
#include "output/writers.h"

namespace krv::kernels {
namespace {

// The entries of set s, all from its namespace.
#define KRV_TABLE(s, writers, parse, span)                                                         \
    Table {                                                                                        \
        Set::s, s::Decode_Block, s::decode_coefficients, s::reconstruct, s::fidct8x8, s::fidct4x4, \
            s::fidct2x2, writers, parse, span                                                      \
    }
const Table kReference = KRV_TABLE(reference, reference::writers, nullptr, nullptr);
#ifdef KRV_HAVE_SET_BASELINE
const Table kBaseline =
    KRV_TABLE(baseline, baseline::writers, baseline::parse, baseline::decode_span);
#endif
#ifdef KRV_HAVE_SET_AVX2
const Table kAvx2 = KRV_TABLE(avx2, avx2::writers, avx2::parse, avx2::decode_span);
#endif
#undef KRV_TABLE

constexpr Set kAll[] = {Set::reference, Set::baseline, Set::avx2};

bool processor_has(Set s) {
    if (s != Set::avx2) return true;
#if defined(__x86_64__) && defined(__GNUC__)
    // The x86-64-v3 features the avx2 set's code can use (every processor with
    // them has the rest of x86-64-v3).
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

Set best() {
    for (Set s : {Set::avx2, Set::baseline})
        if (can_run(s)) return s;
    return Set::reference;
}

} // namespace

const Table* table(Set s) {
    switch (s) {
    case Set::reference:
        return &kReference;
#ifdef KRV_HAVE_SET_BASELINE
    case Set::baseline:
        return &kBaseline;
#endif
#ifdef KRV_HAVE_SET_AVX2
    case Set::avx2:
        return &kAvx2;
#endif
    default:
        return nullptr;
    }
}

bool can_run(Set s) {
    return table(s) != nullptr && processor_has(s);
}

const char* name(Set s) {
    switch (s) {
    case Set::reference:
        return "reference";
    case Set::baseline:
        return "baseline";
    case Set::avx2:
        return "avx2";
    }
    return "";
}

const Table& chosen() {
    // Chosen once, on whichever thread asks first; immutable after.
    static const Table& t = []() -> const Table& {
        Set s;
        if (!from_environment(s)) {
            // A program that goes on without the set asked for says why.
            std::fprintf(stderr, "%s\n", usage_line());
            s = best();
        }
        return *table(s);
    }();
    return t;
}

bool from_environment(Set& s) {
    const char* v = std::getenv("WKRV_KERNELS");
    if (v == nullptr || *v == 0) {
        s = best();
        return true;
    }
    for (Set k : kAll)
        if (std::strcmp(v, name(k)) == 0 && can_run(k)) {
            s = k;
            return true;
        }
    return false;
}

const char* usage_line() {
    // Made once; the same line ever after.
    static const std::string line = [] {
        std::string l = "WKRV_KERNELS must be one of";
        const char* sep = ": ";
        for (Set k : kAll)
            if (can_run(k)) {
                l += sep;
                l += name(k);
                sep = ", ";
            }
        return l + " (the kernel sets this processor can run)";
    }();
    return line.c_str();
}

} // namespace krv::kernels

// The one place where a kernel set is chosen (the fast sets fill their tables
// in kernels/table_fast.cpp, built once for each).
#include "common/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "decoder/entropy/block.h"
#include "idct/2d.h"
#include "output/writers.h"

// The fast sets this build has: CMake defines KRV_SETS_BUILT as KRV_BUILT(name)
// for each (cmake/KernelSets.cmake); each defines its table and test in
// kernels/table_fast.cpp.
#ifndef KRV_SETS_BUILT
#define KRV_SETS_BUILT
#endif
#define KRV_BUILT(name)                                                                            \
    namespace name {                                                                               \
    extern const kernels::Table table;                                                             \
    bool runs_here();                                                                              \
    }
namespace krv {
KRV_SETS_BUILT
}
#undef KRV_BUILT

namespace krv::kernels {
namespace {

const Table kReference = {Set::reference,
                          reference::Decode_Block,
                          reference::decode_coefficients,
                          reference::reconstruct,
                          reference::fidct8x8,
                          reference::fidct4x4,
                          reference::fidct2x2,
                          reference::writers,
                          nullptr,
                          nullptr,
                          nullptr,
                          0,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

struct Built {
    const Table* table;
    bool (*runs_here)();
};
bool always() {
    return true;
}
#define KRV_BUILT(name) {&name::table, name::runs_here},
const Built kBuilt[] = {{&kReference, always}, KRV_SETS_BUILT};
#undef KRV_BUILT

const Built* built(Set s) {
    for (const Built& b : kBuilt)
        if (b.table->set == s) return &b;
    return nullptr;
}

// The last set of the list that this processor runs.
Set best() {
    Set s = Set::reference;
    for (const Built& b : kBuilt)
        if (b.runs_here()) s = b.table->set;
    return s;
}

} // namespace

const Table* table(Set s) {
    const Built* b = built(s);
    return b != nullptr ? b->table : nullptr;
}

bool can_run(Set s) {
    const Built* b = built(s);
    return b != nullptr && b->runs_here();
}

const char* name(Set s) {
#define KRV_KERNEL_SET(set, processors) #set,
    static const char* const kNames[] = {
        "reference",
#include "common/kernel_sets.def"
    };
#undef KRV_KERNEL_SET
    const auto i = static_cast<std::size_t>(s);
    return i < std::size(kNames) ? kNames[i] : "";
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
    for (Set k : kAllSets)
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
        for (Set k : kAllSets)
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

// A run of the test binary with its kernel set forced (WKRV_KERNELS) on a
// processor that cannot run that set ends at once with status 77, which CTest
// counts as skipped (SKIP_RETURN_CODE): gtest would report tests skipped in
// its environment's set-up as passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/kernels.h"

namespace {

constexpr int kSkipped = 77;

// Whether this processor runs the kernel set of that name; a name that is
// none is left to the decoder to refuse.
bool can_run(const char* set) {
    using krv::kernels::Set;
    for (Set s : krv::kernels::kAllSets)
        if (std::strcmp(set, krv::kernels::name(s)) == 0) return krv::kernels::can_run(s);
    return true;
}

class ForcedKernelSet : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* set = std::getenv("WKRV_KERNELS");
        if (set == nullptr || can_run(set)) return;
        std::fprintf(stderr, "skipped: this processor cannot run the kernel set %s\n", set);
        std::exit(kSkipped);
    }
};

// gtest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const kForcedKernelSet =
    ::testing::AddGlobalTestEnvironment(new ForcedKernelSet);

} // namespace

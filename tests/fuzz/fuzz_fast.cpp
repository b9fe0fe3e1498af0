// libFuzzer target wkrv-fuzz-fast: one decode an input, with the options that
// its first byte b gives (o = b ^ 0xFF, so that a plain JPEG file, b = 0xFF,
// decodes in the default way):
//
//   o & 3         size: Auto, half, full, Auto
//   o & 4         grey
//   (o >> 3) & 3  kernel set: 0 the one the process chose (the best this
//                 processor runs), c > 0 the set c - 1 of the list
//                 (kernels::kAllSets: reference first), the process's own
//                 where this processor cannot run that one
//   (o >> 5) & 3  threads: 1, 2, 1, 3 (a decode across threads takes three
//                 to four times as long with the small windows set here)
//   o & 0x80      one of the decode's first allocations failing, the one the
//                 last byte picks
//
// The decode must pass the checks of fuzz_harness.h.  Whether the kernel sets
// and thread counts agree on the inputs it finds is for wkrv-fuzz to say.
#include <iterator>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::set_input(data, size);
    const unsigned o = data[0] ^ 0xFFu;
    static constexpr std::int8_t kHalf[] = {-1, 1, 0, -1};
    using krv::kernels::Set;
    static constexpr int kThreads[] = {1, 2, 1, 3};
    constexpr std::size_t kSets = std::size(krv::kernels::kAllSets);
    const unsigned c = (o >> 3) & 3;
    const Set s = c == 0 ? krv::kernels::chosen().set : krv::kernels::kAllSets[(c - 1) % kSets];
    fuzz::use(s, kThreads[(o >> 5) & 3]);
    const long fail_n = (o & 0x80) != 0 ? 1 + data[size - 1] % 24 : 0;
    fuzz::run((o & 4) != 0 ? 1 : 0, kHalf[o & 3], fail_n, false);
    return 0;
}

// libFuzzer target wkrv-fuzz: the input decoded with every combination of
// the grey and size options by every kernel set this processor runs, in one
// thread and across three, and once more with one of the decode's
// allocations failing.  They must all agree exactly: status, message and
// every byte of the DIB.  It runs at a few dozen inputs a second; the fast
// target (fuzz_fast.cpp) searches, and this one is run over what it finds.
#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_input(data, size);
    using krv::kernels::Set;
    for (std::int8_t gray = 0; gray <= 1; ++gray)
        for (std::int8_t half : {std::int8_t{1}, std::int8_t{0}, std::int8_t{-1}}) {
            fuzz::use(Set::reference, 1);
            const fuzz::Outcome want = fuzz::run(gray, half, 0);
            // Each fast set in one thread, and across three.
            for (Set s : krv::kernels::kAllSets)
                for (int threads : {1, 3}) {
                    if (s == Set::reference || !krv::kernels::can_run(s)) continue;
                    fuzz::use(s, threads);
                    if (!(fuzz::run(gray, half, 0) == want))
                        fuzz::fail("kernel sets or thread counts differ", krv::kernels::name(s));
                }
        }
    // Once more with one of the first allocations of the decode failing, the
    // one that the last byte of the input picks.
    if (size > 0) fuzz::run(data[size - 1] & 1, -1, 1 + data[size - 1] % 24);
    return 0;
}

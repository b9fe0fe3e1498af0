// libFuzzer target wkrv-fuzz: the input decoded with every combination of
// the grey and size options (down to an eighth; upright, where an Exif
// segment may turn the picture, at two of them) by every kernel set this processor runs, in one
// thread and across three, and once more with one of the decode's
// allocations failing.  They must all agree exactly: status, message and
// every byte of the DIB.  It runs at a few dozen inputs a second; the fast
// target (fuzz_fast.cpp) searches, and this one is run over what it finds.
#include <utility>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_input(data, size);
    using krv::kernels::Set;
    for (std::int8_t gray = 0; gray <= 1; ++gray)
        for (const auto& [half, upright] : {std::pair<std::int8_t, std::int8_t>{1, 0},
                                            {0, 0},
                                            {-1, 0},
                                            {2, 0},
                                            {3, 0},
                                            {-1, 1},
                                            {2, 1}}) {
            fuzz::use(Set::reference, 1);
            const fuzz::Outcome want = fuzz::run(gray, half, 0, true, upright);
            // Each fast set in one thread, and across three.
            for (Set s : krv::kernels::kAllSets)
                for (int threads : {1, 3}) {
                    if (s == Set::reference || !krv::kernels::can_run(s)) continue;
                    fuzz::use(s, threads);
                    if (!(fuzz::run(gray, half, 0, true, upright) == want))
                        fuzz::fail("kernel sets or thread counts differ", krv::kernels::name(s));
                }
        }
    // Once more with one of the first allocations of the decode failing, the
    // one that the last byte of the input picks.
    if (size > 0) fuzz::run(data[size - 1] & 1, -1, 1 + data[size - 1] % 24);
    return 0;
}

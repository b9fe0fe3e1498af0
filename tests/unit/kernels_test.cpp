// The kernel sets: the choice from the environment, and every fast set's
// writers against the reference writers over whole frames of random MCUs
// (every layout and size down to an eighth, colour and grey, edges
// included, in three orientations).  The block
// decoders and transforms are compared with the reference on whole files by
// kernels-match-reference and the file suites, once per set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "common/state.h"
#include "dib/dib.h"
#include "output/writers.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"

namespace {

using krv::kernels::Set;

TEST(KernelSets, EnvironmentNamesASetOrFails) {
    Set s;
    setenv("WKRV_KERNELS", "reference", 1);
    ASSERT_TRUE(krv::kernels::from_environment(s));
    EXPECT_EQ(s, Set::reference);
    setenv("WKRV_KERNELS", "fastest", 1);
    EXPECT_FALSE(krv::kernels::from_environment(s));
    EXPECT_NE(std::string(krv::kernels::usage_line()).find("reference"), std::string::npos);
    unsetenv("WKRV_KERNELS");
    ASSERT_TRUE(krv::kernels::from_environment(s));
    EXPECT_TRUE(krv::kernels::can_run(s));
    EXPECT_TRUE(krv::kernels::can_run(Set::reference));
}

struct Frame {
    std::uint16_t x, y;
    std::int8_t format, luma_1x2;
};

// The DIB that one writer makes of a whole frame of MCUs drawn from `seed`,
// placed in orientation `orient`.
std::vector<std::uint8_t> draw(const krv::kernels::Table& k, const Frame& f, std::int8_t gray,
                               std::int8_t half, std::uint32_t seed, bool wide,
                               std::int8_t orient) {
    krvtest::state().orient = orient;
    krvtest::state().X = f.x;
    krvtest::state().Y = f.y;
    krvtest::state().video_format = f.format;
    krvtest::state().luma_1x2 = f.luma_1x2;
    krvtest::state().gray_only = gray;
    krvtest::state().half_size = half;
    krvtest::state().rgb_colour = 0; // a decode of an R, G, B frame before leaves it set
    const int mw = f.format == 0 || f.format == 3 || f.luma_1x2 ? 8 : 16;
    const int mh = f.format == 2 || f.luma_1x2 ? 16 : 8;
    krvtest::state().n_mcu_H = static_cast<std::uint16_t>((f.x + mw - 1) / mw * mw / 8);
    krvtest::state().n_mcu_V = static_cast<std::uint16_t>((f.y + mh - 1) / mh * mh / 8);
    krvtest::state().at.Done_disp = 0;
    EXPECT_EQ(krv::Init_graphics(krvtest::state()), 0);
    std::uint8_t* lpdib = krv::DibLock(krvtest::state().hdib, 0, 0);
    const std::size_t bytes = win::GlobalSize(krvtest::state().hdib) - 40 - 1024;
    std::memset(lpdib, 0xAA, bytes);
    std::vector<std::int16_t> mcu(6 * 64);
    const krv::kernels::Writer write = k.display[half][f.format];
    while (!krvtest::state().at.Done_disp) {
        for (auto& v : mcu) {
            seed = seed * 1103515245u + 12345u;
            const auto r = static_cast<std::int16_t>(seed >> 8);
            v = wide ? r : static_cast<std::int16_t>(r % 200);
        }
        write(krvtest::state(), krvtest::state().at, lpdib, mcu.data());
    }
    std::vector<std::uint8_t> out(lpdib, lpdib + bytes);
    out.push_back(static_cast<std::uint8_t>(krvtest::state().at.X0));
    krv::DibUnlock(krvtest::state().hdib);
    win::GlobalFree(krvtest::state().hdib);
    krvtest::state().hdib = 0;
    return out;
}

TEST(KernelSets, WritersMatchTheReference) {
    const Frame frames[] = {{37, 29, 0, 0}, {40, 24, 0, 0}, {37, 29, 1, 0}, {48, 16, 1, 0},
                            {21, 35, 1, 1}, {37, 29, 2, 0}, {64, 48, 2, 0}, {37, 29, 3, 0},
                            {9, 9, 3, 0},   {33, 17, 2, 0}, {5, 3, 2, 0},   {7, 6, 1, 1},
                            {2, 9, 3, 0},   {3, 1, 0, 0}};
    const krv::kernels::Table& ref = *krv::kernels::table(Set::reference);
    for (Set s : krv::kernels::kAllSets) {
        if (s == Set::reference || !krv::kernels::can_run(s)) continue;
        const krv::kernels::Table& k = *krv::kernels::table(s);
        for (const Frame& f : frames)
            for (int grey = 0; grey <= (f.format == 0 ? 0 : 1); ++grey)
                for (int size = 0; size <= 3; ++size)
                    for (bool wide : {false, true})
                        for (std::int8_t o : {1, 6, 7}) {
                            const auto gray = static_cast<std::int8_t>(grey);
                            const auto half = static_cast<std::int8_t>(size);
                            const std::uint32_t seed = f.x * 131u + f.y + gray * 7u + half;
                            EXPECT_EQ(draw(k, f, gray, half, seed, wide, o),
                                      draw(ref, f, gray, half, seed, wide, o))
                                << krv::kernels::name(s) << " " << f.x << "x" << f.y << " layout "
                                << int(f.format) << (f.luma_1x2 ? " 1x2" : "") << " grey "
                                << int(gray) << " size 1/" << (1 << half) << " wide " << wide
                                << " orientation " << int(o);
                        }
    }
    krvtest::state().orient = 1;
}

} // namespace

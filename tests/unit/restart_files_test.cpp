// Files with restart intervals, as cjpeg writes them, in every layout and at
// sizes whose last MCU row adds no line at half size: the picture is complete
// before the scan's last intervals, whose markers are passed over.  Whatever
// the intervals, the picture is the one of the same file without them.
#include <gtest/gtest.h>

#include <string>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krvtest::Image;

// Decodes in this process; the DIB's pixel indices, or nothing.
Image decode(const std::string& path, int gray, int half) {
    return krvtest::decode_indices(path, gray, half);
}

// djpeg decodes the file without a warning.
bool djpeg_takes(const std::string& path) {
    return krvtest::run_output("djpeg -ppm '" + path + "' 2>&1 >/dev/null; echo rc=$?") == "rc=0\n";
}

TEST(RestartFiles, SameAsWithoutRestartsInEveryLayoutSizeAndOutput) {
    const char* const layouts[] = {"-grayscale", "-sample 1x1,1x1,1x1", "-sample 2x1,1x1,1x1",
                                   "-sample 1x2,1x1,1x1", "-sample 2x2,1x1,1x1"};
    // Heights of 8k + 1 and 16k + 1 lines, others, and narrow and odd widths.
    const struct { int w, h; } sizes[] = {{40, 16}, {40, 17}, {41, 25}, {24, 33}, {33, 49}, {8, 9}};
    // A marker after every MCU, after every third, after every MCU row.
    const char* const restarts[] = {"-restart 1B", "-restart 3B", "-restart 1"};
    const struct { int gray, half; } outputs[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const char* layout : layouts)
        for (const auto& size : sizes) {
            const std::string plain = krvtest::made_jpeg(size.w, size.h, layout);
            if (plain.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
            for (const char* restart : restarts) {
                const std::string options = std::string(layout) + " " + restart;
                const std::string path = krvtest::made_jpeg(size.w, size.h, options);
                SCOPED_TRACE(options + " " + std::to_string(size.w) + "x" + std::to_string(size.h));
                ASSERT_TRUE(djpeg_takes(path));
                for (const auto& out : outputs) {
                    SCOPED_TRACE("gray " + std::to_string(out.gray) + " half " +
                                 std::to_string(out.half));
                    const Image with = decode(path, out.gray, out.half);
                    ASSERT_GT(with.w, 0) << krvtest::last().screwy_msg;
                    const Image without = decode(plain, out.gray, out.half);
                    ASSERT_EQ(with.w, without.w);
                    ASSERT_EQ(with.h, without.h);
                    EXPECT_EQ(with.px, without.px);
                }
            }
        }
}

} // namespace

// Files that once went wrong, each minimised to what shows the fault, with the
// clean outcome each must have now.
#include <gtest/gtest.h>

#include <string>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/image.h"

namespace {

std::string regress(const char* name) {
    return std::string(WKRV_SOURCE_DIR) + "/tests/data/regress/" + name;
}

std::string with_name(const char* fmt, const std::string& name) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, name.c_str());
    return buf;
}

struct Failing {
    const char* file;
    const char* why;
    const char* message; // %s: the file name
};

const Failing kFailing[] = {
    // After the end of the file every byte that a segment still reads reported
    // the end again, formatting the message anew each time: a comment that
    // claims 65533 bytes formatted it 65533 times.  The message stays exact.
    {"com-past-eof.jpg", "comment longer than the file", "Unexpected EOF %s...\n"},
    // A table without a code asks for an empty value block, which is never
    // granted.  The block of 0 bytes stays with its handle, reachable only
    // through the memory layer's handle table.
    {"dht-no-codes.jpg", "Huffman table of no codes", "out of memory...\n"},
};

TEST(Regress, FailsCleanlyWithItsMessage) {
    for (const Failing& c : kFailing) {
        const std::string path = regress(c.file);
        for (int gray : {0, 1})
            for (int half : {0, 1, -1}) {
                SCOPED_TRACE(std::string(c.file) + ": " + c.why);
                const win::HGLOBAL h =
                    krv::djpeg(krvtest::decoder(), path.c_str(), static_cast<std::int8_t>(gray),
                               static_cast<std::int8_t>(half));
                EXPECT_EQ(h, 0);
                if (h != 0) win::GlobalFree(h);
                EXPECT_EQ(krvtest::last().screwy, -1);
                EXPECT_EQ(std::string(krvtest::last().screwy_msg), with_name(c.message, path));
                EXPECT_EQ(win::memtest::live_global_blocks(), 0u);
            }
    }
}

// The writers' straight-line copy of a block steps back one row per line of
// the block with a signed offset (output/block.h, copy_lines): an unsigned
// offset that wrapped round reached the same address but was undefined
// behaviour, which clang's -fsanitize=pointer-overflow stops at on the first
// block of any file; this is the smallest.
TEST(Regress, WriterRowStepIsDefined) {
    const win::HGLOBAL h =
        krv::djpeg(krvtest::decoder(), regress("writer-row-step.jpg").c_str(), 0, 0);
    ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
    const krvtest::Image im = krvtest::dib_indices(h);
    win::GlobalFree(h);
    ASSERT_EQ(im.w, 16);
    ASSERT_EQ(im.h, 16);
    // DC 40 with quantiser 16: (640 >> 3) + 128 = 208 for the first block,
    // and the same predictor for the other three.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(*im.at(x, y), 208) << x << "," << y;
}

} // namespace

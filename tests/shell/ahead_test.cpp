// The decode ahead: a picture handed over is the picture a decode of its
// own makes, byte for byte; only for the file and options asked, from the
// file as it still is; at most one DIB ahead, none left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "shell/ahead.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using wkrv::DecodeAhead;
using wkrv::DecodeAsk;
using wkrv::Decoded;

const std::string kData = std::string(WKRV_SOURCE_DIR) + "/tests/data/colour/";

// The DIB's bytes, then freed.
std::vector<std::uint8_t> bytes_of(win::HGLOBAL h) {
    const auto* p = static_cast<const std::uint8_t*>(win::GlobalLock(h));
    std::vector<std::uint8_t> b(p, p + win::GlobalSize(h));
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    return b;
}

// The picture a decode of its own makes.
std::vector<std::uint8_t> plain(const DecodeAsk& a) {
    krv::Decoder d;
    const win::HGLOBAL h = krv::djpeg(d, a.path.c_str(), a.gray, a.size, a.upright);
    EXPECT_NE(h, 0) << a.path;
    return h ? bytes_of(h) : std::vector<std::uint8_t>{};
}

// A copy of a fixture that the test may change.
std::string copy_of(const std::string& name, const std::string& as) {
    return krvtest::write_temp(krvtest::read_file(kData + name), as);
}

TEST(DecodeAhead, HandsOverThePictureAsADecodeOfItsOwnMakesIt) {
    const std::size_t before = win::memtest::live_global_blocks();
    const DecodeAsk asks[] = {{kData + "ladybird-2x2.jpg", 0, 0, 0},
                              {kData + "dune-2x1.jpg", 1, 1, 0},
                              {kData + "flower-1x2.jpg", 0, 2, 1},
                              {kData + "logo-1x1.jpg", 0, -1, 0}};
    DecodeAhead ahead;
    for (const DecodeAsk& a : asks) {
        ahead.start(a);
        Decoded got;
        ASSERT_TRUE(ahead.take(a, got)) << a.path;
        ASSERT_NE(got.dib, 0) << a.path;
        EXPECT_EQ(bytes_of(got.dib), plain(a)) << a.path;
        EXPECT_EQ(got.outcome.screwy, 0);
    }
    // A file that cannot be shown: handed over as the failure, with its message.
    const DecodeAsk bad{krvtest::write_temp({0xFF, 0xD8, 0xFF, 0xC3}, "lossless.jpg")};
    ahead.start(bad);
    Decoded got;
    ASSERT_TRUE(ahead.take(bad, got));
    EXPECT_EQ(got.dib, 0);
    EXPECT_EQ(std::string(got.outcome.screwy_msg), bad.path + ": Marker c3 shouldn't be here!\n");
    EXPECT_EQ(win::memtest::live_global_blocks(), before);
}

// Another file or other options: nothing handed over, and the picture that
// was ahead is gone.  Asked again and again while others run: at most one
// DIB ahead at any time, and the last one asked is the one ahead.
TEST(DecodeAhead, OnlyTheAskedPictureAndAtMostOneAhead) {
    const std::size_t before = win::memtest::live_global_blocks();
    const DecodeAsk a{kData + "ladybird-2x2.jpg", 0, 0, 0};
    DecodeAhead ahead;
    for (const DecodeAsk& other :
         {DecodeAsk{kData + "dune-2x1.jpg", 0, 0, 0}, DecodeAsk{a.path, 1, 0, 0},
          DecodeAsk{a.path, 0, 1, 0}, DecodeAsk{a.path, 0, 0, 1}}) {
        ahead.start(a);
        ahead.settle();
        EXPECT_EQ(win::memtest::live_global_blocks(), before + 1);
        Decoded got;
        EXPECT_FALSE(ahead.take(other, got)) << other.path;
        EXPECT_EQ(win::memtest::live_global_blocks(), before);
        EXPECT_FALSE(ahead.take(a, got)) << "dropped with the other";
    }
    const char* names[] = {"ladybird-2x2.jpg", "dune-2x1.jpg", "flower-2x2.jpg", "logo-1x1.jpg"};
    for (int round = 0; round < 20; ++round) {
        ahead.start({kData + names[round % 4]});
        // One decode at most: its DIB and its working block (the window of
        // the scan it reads, or its ring).
        EXPECT_LE(win::memtest::live_global_blocks(), before + 2) << "one decode ahead at most";
    }
    ahead.settle();
    EXPECT_EQ(win::memtest::live_global_blocks(), before + 1);
    Decoded got;
    ASSERT_TRUE(ahead.take({kData + names[19 % 4]}, got));
    EXPECT_EQ(bytes_of(got.dib), plain({kData + names[19 % 4]}));
    ahead.drop();
    ahead.start(a);
    ahead.drop();
    ahead.settle();
    EXPECT_EQ(win::memtest::live_global_blocks(), before);
}

// A file written anew since it was read (another picture under its name,
// the same picture touched, or replaced by another file) is read again: the
// picture ahead is not handed over.
TEST(DecodeAhead, AFileChangedSinceItWasReadIsReadAgain) {
    const std::size_t before = win::memtest::live_global_blocks();
    DecodeAhead ahead;
    struct Change {
        const char* what;
        void (*apply)(const std::string& path);
    };
    const Change changes[] = {
        {"written anew",
         [](const std::string& p) {
             const krvtest::Bytes b = krvtest::read_file(kData + "dune-2x1.jpg");
             std::FILE* f = std::fopen(p.c_str(), "wb");
             std::fwrite(b.data(), 1, b.size(), f);
             std::fclose(f);
         }},
        {"touched",
         [](const std::string& p) {
             struct timespec t[2] = {{0, UTIME_NOW}, {1234567, 0}};
             utimensat(AT_FDCWD, p.c_str(), t, 0);
         }},
        {"replaced",
         [](const std::string& p) {
             const std::string other = copy_of("ladybird-2x2.jpg", "other.jpg");
             std::rename(other.c_str(), p.c_str());
         }},
    };
    for (const Change& c : changes) {
        const DecodeAsk a{copy_of("ladybird-2x2.jpg", "changing.jpg")};
        ahead.start(a);
        ahead.settle();
        c.apply(a.path);
        Decoded got;
        EXPECT_FALSE(ahead.take(a, got)) << c.what;
        EXPECT_EQ(win::memtest::live_global_blocks(), before) << c.what;
        // Unchanged, it is handed over.
        ahead.start(a);
        ASSERT_TRUE(ahead.take(a, got)) << c.what;
        EXPECT_EQ(bytes_of(got.dib), plain(a)) << c.what;
    }
}

// A progressive photo whose coefficients would take more than the bound
// allows (Elephants, 5640 x 3172, at full size) is left to its key; at half
// size, in 40 bytes a block, it is decoded ahead.
TEST(DecodeAhead, ALargeProgressivePhotoAtFullSizeIsLeftToItsKey) {
    const std::string photo = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
    struct stat st;
    if (stat(photo.c_str(), &st) != 0) GTEST_SKIP() << "mate-backgrounds is not installed";
    const std::size_t before = win::memtest::live_global_blocks();
    DecodeAhead ahead;
    Decoded got;
    ahead.start({photo, 0, 0, 0});
    ahead.settle();
    EXPECT_EQ(win::memtest::live_global_blocks(), before);
    EXPECT_FALSE(ahead.take({photo, 0, 0, 0}, got));
    ahead.start({photo, 0, 1, 0});
    ASSERT_TRUE(ahead.take({photo, 0, 1, 0}, got));
    EXPECT_EQ(bytes_of(got.dib), plain({photo, 0, 1, 0}));
}

// The end of the viewer with a decode ahead running leaves nothing behind.
TEST(DecodeAhead, EndingWithADecodeRunningLeavesNothing) {
    const std::size_t before = win::memtest::live_global_blocks();
    {
        DecodeAhead ahead;
        ahead.start({kData + "flower-2x2.jpg"});
    }
    EXPECT_EQ(win::memtest::live_global_blocks(), before);
}

} // namespace

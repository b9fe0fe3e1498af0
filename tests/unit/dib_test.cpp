// The output DIB: header, sizes, zero fill, pixel addressing, locking, and the
// colour-table size of both header kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dib/dib.h"
#include "platform/kernel.h"

namespace {

TEST(CreateDib, HeaderSizesAndZeroFill) {
    struct Case {
        std::int16_t dx, dy;
        std::uint32_t row, image;
    };
    // The row is the width rounded up to a multiple of 4: 10 gives 12, and two rows make 24. A
    // width of 0 still gets a header and colour table, and 32752 is the largest multiple of 16
    // that an int16 can hold.
    const Case cases[] = {
        {8, 8, 8, 64},   {1, 3, 4, 12},
        {10, 2, 12, 24}, {1100, 900, 1100, 990000},
        {0, 5, 0, 0},    {32752, 2, 32752, 65504},
    };
    for (const Case& c : cases) {
        const win::HGLOBAL h = krv::CreateDib(c.dx, c.dy);
        ASSERT_NE(h, 0) << c.dx << "x" << c.dy;
        // The header takes 40 bytes and the colour table 256 entries of 4 bytes, so the pixels
        // start at 1064.
        EXPECT_EQ(win::GlobalSize(h), 40u + 1024u + c.image);
        const auto* block = static_cast<const std::uint8_t*>(win::GlobalLock(h));
        const win::BITMAPINFOHEADER bi = win::load_header(block);
        // The packed DIB's bytes are little-endian on any processor.
        auto le = [&](int at, int n) {
            // The value is put together byte by byte, lowest first, so the check does not depend
            // on the byte order of the machine that runs it.
            std::uint32_t v = 0;
            for (int i = 0; i < n; ++i)
                v |= static_cast<std::uint32_t>(block[at + i]) << (8 * i);
            return v;
        };
        EXPECT_EQ(le(0, 4), 40u);
        EXPECT_EQ(le(4, 4), static_cast<std::uint32_t>(c.dx));
        EXPECT_EQ(le(8, 4), static_cast<std::uint32_t>(c.dy));
        EXPECT_EQ(le(14, 2), 8u);
        EXPECT_EQ(le(20, 4), c.image);
        EXPECT_EQ(le(32, 4), 256u);
        EXPECT_EQ(bi.biSize, 40u);
        EXPECT_EQ(bi.biWidth, c.dx);
        EXPECT_EQ(bi.biHeight, c.dy);
        EXPECT_EQ(bi.biPlanes, 1);
        EXPECT_EQ(bi.biBitCount, 8);
        EXPECT_EQ(bi.biCompression, 0u);
        EXPECT_EQ(bi.biSizeImage, c.image);
        EXPECT_EQ(bi.biXPelsPerMeter, 0);
        EXPECT_EQ(bi.biYPelsPerMeter, 0);
        EXPECT_EQ(bi.biClrUsed, 256u);
        EXPECT_EQ(bi.biClrImportant, 0u);
        // Colour table and pixels come zero-filled: pixels that no MCU reaches
        // show index 0, never earlier memory contents.
        std::size_t nonzero = 0;
        for (std::size_t i = 40; i < 1064 + c.image; ++i)
            nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        win::GlobalUnlock(h);
        // The count is back at 0 after a single unlock, so CreateDib hands out its block without a
        // lock of its own.
        EXPECT_EQ(win::memtest::lock_count(h), 0);
        win::GlobalFree(h);
    }
}

TEST(CreateDib, FailedAllocationGivesNoDib) {
    const std::size_t blocks = win::memtest::live_global_blocks();
    win::memtest::fail_at(1);
    EXPECT_EQ(krv::CreateDib(64, 64), 0);
    // The count is compared with the one taken before the call, so a block left behind by the
    // failed attempt would show.
    EXPECT_EQ(win::memtest::live_global_blocks(), blocks);
    // Sets the failure setting back to 0 so that it does not reach into the tests that follow.
    win::memtest::fail_at(0);
}

TEST(DibXY, AddressesStoredRowsBottomUp) {
    struct Case {
        std::int16_t dx, dy, x, y;
        std::int32_t offset; // from the header
    };
    // The offset is 1064 + y * row + x, with the padded row: for width 10 at (3, 2) that is 1064 +
    // 2 * 12 + 3 = 1091. The 1100 x 900 cases lie far beyond 65535, so an offset cut to 16 bits
    // would fail.
    const Case cases[] = {
        {8, 8, 0, 0, 1064},
        {10, 4, 3, 2, 1064 + 2 * 12 + 3},
        {1100, 900, 0, 899, 1064 + 899 * 1100},
        {1100, 900, 1099, 899, 1064 + 899 * 1100 + 1099},
        {32752, 2, 5, 1, 1064 + 32752 + 5},
    };
    for (const Case& c : cases) {
        const win::HGLOBAL h = krv::CreateDib(c.dx, c.dy);
        ASSERT_NE(h, 0);
        // This lock is held through all the checks, which keeps lpbi valid and explains the counts
        // of 2 and then 1 below.
        auto* lpbi = static_cast<win::BITMAPINFOHEADER*>(win::GlobalLock(h));
        EXPECT_EQ(krv::DibXY(lpbi, c.x, c.y) - reinterpret_cast<std::uint8_t*>(lpbi), c.offset)
            << c.dx << "x" << c.dy << " at " << c.x << "," << c.y;
        // DibLock locks once more and addresses the same byte; DibUnlock undoes it.
        EXPECT_EQ(krv::DibLock(h, c.x, c.y), krv::DibXY(lpbi, c.x, c.y));
        EXPECT_EQ(win::memtest::lock_count(h), 2);
        krv::DibUnlock(h);
        EXPECT_EQ(win::memtest::lock_count(h), 1);
        win::GlobalUnlock(h);
        win::GlobalFree(h);
    }
}

TEST(DibColours, NumberAndSizeOfTheColourTable) {
    struct Case {
        bool core;
        std::uint16_t bits;
        std::uint32_t used;
        std::uint16_t colours, palette_bytes;
    };
    // A non-zero used count wins over the bit depth: 8 bits with 16 used gives 16 colours. With 0
    // it is 2^bits, and 24 bits have no table. An entry takes 4 bytes behind an info header and 3
    // behind a core header, so 256 colours need 1024 or 768 bytes.
    const Case cases[] = {
        {false, 8, 256, 256, 1024}, {false, 8, 0, 256, 1024}, {false, 4, 0, 16, 64},
        {false, 1, 0, 2, 8},        {false, 24, 0, 0, 0},     {false, 8, 16, 16, 64},
        {true, 8, 0, 256, 768},     {true, 4, 0, 16, 48},     {true, 1, 0, 2, 6},
        {true, 24, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The functions get nothing but this buffer, so the kind of header has to come from its
        // bytes: the size field at the start is 12 for a core header and 40 for an info header.
        // The buffer is large enough for either.
        alignas(4) std::uint8_t header[40] = {};
        if (c.core) {
            win::BITMAPCOREHEADER bc{12, 4, 4, 1, c.bits};
            std::memcpy(header, &bc, sizeof bc);
        } else {
            win::BITMAPINFOHEADER bi{};
            bi.biSize = 40;
            bi.biBitCount = c.bits;
            bi.biClrUsed = c.used;
            std::memcpy(header, &bi, sizeof bi);
        }
        EXPECT_EQ(krv::DibNumColors(header), c.colours) << c.core << " " << c.bits << " " << c.used;
        EXPECT_EQ(krv::PaletteSize(header), c.palette_bytes)
            << c.core << " " << c.bits << " " << c.used;
    }
}

} // namespace

// Global blocks given back a part at a time: the bytes outside the part keep
// what they hold wherever the part's edges fall against the pages, the part
// holds zeros or what it held (on Linux its whole pages are cleared), and a
// part that is not wholly within a locked block is refused.  A block
// touched whole keeps its bytes and has all its pages.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include <cstdint>

#include "platform/kernel.h"

namespace {

// Under an emulator the system's calls are the emulator's, which may keep
// the pages.
constexpr bool kEmulated = sizeof(WKRV_EMULATOR) > 1;

// The bytes of the whole pages of `page` bytes within the part.
std::size_t whole_pages(const std::uint8_t* p, std::size_t offset, std::size_t bytes,
                        std::uintptr_t page) {
    const auto from = reinterpret_cast<std::uintptr_t>(p + offset);
    const std::uintptr_t begin = (from + page - 1) / page * page;
    const std::uintptr_t end = (from + bytes) / page * page;
    return end > begin ? end - begin : 0;
}

std::uint8_t pattern(std::size_t i) {
    return static_cast<std::uint8_t>(i * 7 + (i >> 12) + 1); // never 0
}

// How many of the block's bytes are not expected(i).
template <class F> std::size_t differing(const std::uint8_t* p, std::size_t size, F expected) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        n += p[i] != expected(i);
    return n;
}

TEST(GlobalDiscardPart, OnlyThePartIsGivenBack) {
    struct Case {
        win::DWORD size, offset, bytes;
    };
    // Blocks of heap and of their own mappings; parts within one page,
    // across many, ending on a page's edge, the whole block, none.
    const Case cases[] = {
        {100, 10, 50},
        {5000, 1, 4095},
        {5000, 4095, 2},
        {1 << 20, 3, 600000},
        {1 << 20, 4096, 8192},
        {1 << 20, 0, 1 << 20},
        {9 << 20, 777, 5 << 20},
        {9 << 20, 0, 0},
        {9 << 20, (9 << 20) - 4097, 4097},
        {9 << 20, (3 << 20) + 5, 4 << 20},
        {16 << 20, 0, 16 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.offset << " " << c.bytes);
        const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, c.size);
        ASSERT_NE(h, 0);
        auto* p = static_cast<std::uint8_t*>(win::GlobalLock(h));
        ASSERT_NE(p, nullptr);
        for (std::size_t i = 0; i < c.size; ++i)
            p[i] = pattern(i);
        EXPECT_NE(win::GlobalDiscardPart(h, c.offset, c.bytes), 0);
        EXPECT_EQ(win::GlobalSize(h), c.size);
        std::size_t wrong = 0, cleared = 0;
        for (std::size_t i = 0; i < c.size; ++i) {
            const bool inside = i >= c.offset && i - c.offset < c.bytes;
            cleared += inside && p[i] == 0;
            wrong += p[i] != pattern(i) && !(inside && p[i] == 0);
        }
        EXPECT_EQ(wrong, 0u);
        // On Linux the pages go back to the system and come again cleared:
        // every page of a block too small for large pages, every whole 2 MiB
        // part of a larger one (whose large pages go only whole).
#if defined(__linux__)
        const auto small = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t page = c.size < (4u << 20) ? small : std::uintptr_t{2} << 20;
        if (!kEmulated) {
            EXPECT_GE(cleared, whole_pages(p, c.offset, c.bytes, page));
        }
#endif
        // The block is still the caller's: written and read again.
        for (std::size_t i = 0; i < c.size; ++i)
            p[i] = pattern(i + 1);
        EXPECT_EQ(differing(p, c.size, [](std::size_t i) { return pattern(i + 1); }), 0u);
        win::GlobalUnlock(h);
        EXPECT_EQ(win::GlobalFree(h), 0);
    }
}

TEST(GlobalDiscardPart, RefusedOutsideALockedBlock) {
    const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, 8192);
    ASSERT_NE(h, 0);
    // Not locked: the caller holds no pointer into it.
    EXPECT_EQ(win::GlobalDiscardPart(h, 0, 4096), 0);
    auto* p = static_cast<std::uint8_t*>(win::GlobalLock(h));
    ASSERT_NE(p, nullptr);
    p[0] = p[8191] = 0x5A;
    const struct {
        win::DWORD offset, bytes;
    } outside[] = {{0, 8193}, {8192, 1}, {8193, 0}, {1, 0xFFFFFFFFu}, {0xFFFFFFFFu, 2}};
    for (const auto& o : outside)
        EXPECT_EQ(win::GlobalDiscardPart(h, o.offset, o.bytes), 0) << o.offset << " " << o.bytes;
    EXPECT_EQ(p[0], 0x5A);
    EXPECT_EQ(p[8191], 0x5A);
    EXPECT_EQ(win::GlobalDiscardPart(0, 0, 0), 0);
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    EXPECT_EQ(win::GlobalDiscardPart(h, 0, 1), 0);
}

// The pages of the block's bytes that the system holds for the process.
std::size_t resident_pages(const std::uint8_t* p, std::size_t size, std::size_t& pages) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + size + page - 1) / page * page;
    pages = (to - from) / page;
    std::vector<unsigned char> in(pages);
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return 0;
    std::size_t n = 0;
    for (const unsigned char v : in)
        n += v & 1;
    return n;
}

TEST(GlobalTouch, EveryPageHeldAndEveryByteKept) {
    struct Case {
        win::DWORD size, written; // bytes of the block, of them written first
    };
    // Heap blocks and blocks of their own mappings, with and without large
    // pages, untouched, written in part and written whole.
    const Case cases[] = {{100, 100},   {5000, 0},          {1 << 20, 3000},
                          {9 << 20, 0}, {9 << 20, 5 << 20}, {(40 << 20) + 123, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.written);
        const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, c.size);
        ASSERT_NE(h, 0);
        auto* p = static_cast<std::uint8_t*>(win::GlobalLock(h));
        ASSERT_NE(p, nullptr);
        for (std::size_t i = 0; i < c.written; ++i)
            p[i] = pattern(i);
        EXPECT_NE(win::GlobalTouch(h), 0);
        std::size_t pages = 0;
        const std::size_t held = resident_pages(p, c.size, pages);
        if (!kEmulated) {
            EXPECT_EQ(held, pages);
        }
        const auto kept = [&](std::size_t i) {
            return i < c.written ? pattern(i) : std::uint8_t{0};
        };
        EXPECT_EQ(differing(p, c.size, kept), 0u);
        win::GlobalUnlock(h);
        EXPECT_EQ(win::GlobalFree(h), 0);
    }
}

TEST(GlobalTouch, RefusedOutsideALockedBlock) {
    const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, 8192);
    ASSERT_NE(h, 0);
    EXPECT_EQ(win::GlobalTouch(h), 0);
    EXPECT_EQ(win::GlobalTouch(0), 0);
    win::GlobalFree(h);
    EXPECT_EQ(win::GlobalTouch(h), 0);
}

} // namespace

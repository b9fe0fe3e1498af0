#include "platform/kernel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

namespace win {
namespace {

struct Block {
    void* data = nullptr;
    std::size_t size = 0;
    int locks = 0;
    bool live = false;
};

// One table per kind; index 0 is never used, so that 0 means no handle.
struct Table {
    std::vector<Block> blocks = std::vector<Block>(1);
    std::vector<std::uint16_t> free_slots;
    std::size_t live = 0;

    Block* get(std::uint16_t h) {
        if (h == 0 || h >= blocks.size() || !blocks[h].live) return nullptr;
        return &blocks[h];
    }
    std::uint16_t add(void* data, std::size_t size) {
        std::uint16_t h;
        if (!free_slots.empty()) {
            h = free_slots.back();
            free_slots.pop_back();
        } else {
            if (blocks.size() > 0xFFFF) return 0;
            h = static_cast<std::uint16_t>(blocks.size());
            blocks.emplace_back();
        }
        blocks[h] = Block{data, size, 0, true};
        ++live;
        return h;
    }
    void remove(std::uint16_t h) {
        std::free(blocks[h].data);
        blocks[h] = Block{};
        free_slots.push_back(h);
        --live;
    }
};

// Every memory call may come from any thread (two decodes at once, the
// workers of one): each holds this lock for its whole work on the tables
// and the counts.  A pointer that GlobalLock or LocalLock returned stays
// valid without it, until the block is freed or resized.
std::mutex& g_lock = *new std::mutex;

// Never destroyed: a block lives until it is freed, and the decoder keeps its
// buffers for the life of the program, so the tables that know them must
// outlive everything else, leak checks at exit included.
Table& g_global = *new Table;
Table& g_local = *new Table;
long g_calls = 0;
long g_fail_at = 0; // absolute call number that fails, 0 = none
std::size_t g_limit = 0;
std::size_t g_bytes = 0;

// Counts one allocation call and says whether it may succeed for this size.
bool admit(std::size_t size) {
    ++g_calls;
    if (g_fail_at != 0 && g_calls == g_fail_at) {
        g_fail_at = 0;
        return false;
    }
    return g_limit == 0 || size <= g_limit;
}

// A large block (a DIB of many megapixels) is written once, page by page, and
// each first touch of a 4 KiB page costs a fault: where the system has them,
// the 2 MiB-aligned part of the block asks for 2 MiB pages, which cuts the
// faults 512-fold.  Only advice: the block is the same either way.
constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;

// The part of a block of `size` bytes at p that asks for large pages.
struct Large_part {
    std::uintptr_t begin = 0, end = 0;
    Large_part(const void* p, std::size_t size) {
        if (size < 2 * kLarge) return;
        const auto from = reinterpret_cast<std::uintptr_t>(p);
        begin = (from + kLarge - 1) & ~(kLarge - 1);
        end = std::max(begin, (from + size) & ~(kLarge - 1));
    }
};

void prefer_large_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const Large_part l(p, size);
    if (l.end > l.begin) madvise(reinterpret_cast<void*>(l.begin), l.end - l.begin, MADV_HUGEPAGE);
#endif
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// The calling thread's own time: a thread that the system puts aside for
// another while it takes a page does not count that as the page's cost.
std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Has the system give bytes from..to - 1 their pages as for a write, their
// bytes unchanged; false where it did not.
bool populate(std::uintptr_t from, std::uintptr_t to) {
    return to <= from ||
           madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}
#endif

// The first touch of a large page that the system holds cleared costs about
// a tenth of the small pages it spans.  One that the virtual machine's host
// has taken back (free memory is given back to it a few seconds after it is
// freed) costs five times as much as they do, as the host then finds every
// small page of it anew; and once the system hands out such pages it has no
// others of that size.  So the large pages are taken in turn, each one
// timed, and from the first slow one on the rest of the block takes small
// pages, which the system has at hand.
void touch_pages([[maybe_unused]] std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Twice what the small pages of a large one cost where nothing is slow
    // (0.6 ms a MiB here); the slow large pages take about 6 ms of the
    // thread's time.
    constexpr std::int64_t kSlow = 2400000;
    // The system's calls take whole pages: from the page of the first byte.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(data) + size;
    const Large_part l(data, size);
    std::uintptr_t at = l.begin;
    if (!populate(from, at)) return;
    while (at < l.end) {
        const std::int64_t t0 = now_ns();
        if (!populate(at, at + kLarge)) return;
        at += kLarge;
        if (now_ns() - t0 > kSlow) {
            madvise(reinterpret_cast<void*>(at), l.end - at, MADV_NOHUGEPAGE);
            break;
        }
    }
    populate(std::max(at, from), to);
#endif
}

std::uint16_t alloc_in(Table& t, std::size_t size, bool zero) {
    if (!admit(size)) return 0;
    // malloc(0) may give null or a pointer; hold a real block of at least 1 byte.
    void* p = zero ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
    if (p == nullptr) return 0;
    prefer_large_pages(p, size);
    std::uint16_t h = t.add(p, size);
    if (h == 0) {
        std::free(p);
        return 0;
    }
    g_bytes += size;
    return h;
}

void* lock_in(Table& t, std::uint16_t h) {
    Block* b = t.get(h);
    if (b == nullptr) return nullptr;
    ++b->locks;
    return b->size ? b->data : nullptr;
}

BOOL unlock_in(Table& t, std::uint16_t h) {
    Block* b = t.get(h);
    if (b == nullptr || b->locks == 0) return 0;
    return --b->locks != 0;
}

std::uint16_t free_in(Table& t, std::uint16_t h) {
    Block* b = t.get(h);
    if (b == nullptr) return h;
    g_bytes -= b->size;
    t.remove(h);
    return 0;
}

std::size_t size_in(Table& t, std::uint16_t h) {
    Block* b = t.get(h);
    return b ? b->size : 0;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return alloc_in(g_global, bytes, (flags & GMEM_ZEROINIT) != 0);
}
void* GlobalLock(HGLOBAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return lock_in(g_global, h);
}
BOOL GlobalUnlock(HGLOBAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return unlock_in(g_global, h);
}
HGLOBAL GlobalFree(HGLOBAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return free_in(g_global, h);
}
DWORD GlobalSize(HGLOBAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<DWORD>(size_in(g_global, h));
}

BOOL GlobalDiscardPart(HGLOBAL h, DWORD offset, DWORD bytes) {
    std::uint8_t* data;
    std::size_t size;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        Block* b = g_global.get(h);
        if (b == nullptr || b->locks == 0 || offset > b->size || bytes > b->size - offset) return 0;
        data = static_cast<std::uint8_t*>(b->data);
        size = b->size;
    }
    // The block stays locked, so it stays where it is without the lock.
#if defined(__linux__) && defined(MADV_DONTNEED)
    // Where the block has large pages, only whole ones go: a part of one
    // would have the system break it up into small pages first.
    const Large_part l(data, size);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(data + offset);
    const auto to = from + bytes;
    const std::uintptr_t head = from >= l.begin && from < l.end ? kLarge : page;
    const std::uintptr_t tail = to > l.begin && to <= l.end ? kLarge : page;
    const std::uintptr_t begin = (from + head - 1) & ~(head - 1);
    const std::uintptr_t end = to & ~(tail - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)data;
    (void)size;
#endif
    return 1;
}

BOOL GlobalTouch(HGLOBAL h) {
    std::uint8_t* data;
    std::size_t size;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        Block* b = g_global.get(h);
        if (b == nullptr || b->locks == 0) return 0;
        data = static_cast<std::uint8_t*>(b->data);
        size = b->size;
    }
    touch_pages(data, size);
    return 1;
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return alloc_in(g_local, bytes, (flags & LMEM_ZEROINIT) != 0);
}

HLOCAL LocalReAlloc(HLOCAL h, UINT bytes, UINT flags) {
    const std::lock_guard<std::mutex> hold(g_lock);
    Block* b = g_local.get(h);
    if (b == nullptr) return 0;
    if (!admit(bytes)) return 0;
    void* p = std::realloc(b->data, bytes ? bytes : 1);
    if (p == nullptr) return 0;
    if ((flags & LMEM_ZEROINIT) && bytes > b->size)
        std::memset(static_cast<char*>(p) + b->size, 0, bytes - b->size);
    g_bytes = g_bytes - b->size + bytes;
    b->data = p;
    b->size = bytes;
    return h;
}

void* LocalLock(HLOCAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return lock_in(g_local, h);
}
BOOL LocalUnlock(HLOCAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return unlock_in(g_local, h);
}
HLOCAL LocalFree(HLOCAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    return free_in(g_local, h);
}

namespace memtest {
void fail_at(long n) {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_fail_at = n > 0 ? g_calls + n : 0;
}
long allocations() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}
void set_limit(std::size_t bytes) {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_limit = bytes;
}
std::size_t live_global_blocks() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_global.live;
}
std::size_t live_local_blocks() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_local.live;
}
std::size_t live_bytes() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_bytes;
}
int lock_count(HGLOBAL h) {
    const std::lock_guard<std::mutex> hold(g_lock);
    Block* b = g_global.get(h);
    return b ? b->locks : -1;
}
} // namespace memtest

} // namespace win

// libFuzzer target: the bytes of one input as a file, decoded with every
// combination of the grey and size options by every kernel set this
// processor runs, in one thread and across three, and once more with one of
// the decode's allocations failing.  They must all agree exactly: status,
// message and every byte of the DIB.
//
// Every decode must end with a DIB or with one of the decoder's messages.  A
// failed decode leaves no global block behind (the DIB it made is freed), and
// the decoder's own buffers stay a fixed set of local blocks, resized and
// reused.  A DIB that comes back is unlocked and as large as its header says.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/kernels.h"
#include "common/state.h"
#include "decoder/jpg.h"
#include "decoder/parallel/pipeline.h"
#include "decoder/parallel/span.h"
#include "dib/turn.h"
#include "platform/kernel.h"
#include "platform/types.h"
#include "tests/support/decoder.h"
#include "tests/support/message_forms.h"

namespace {

// The decoder's buffers: input buffer, comment, MCU buffer and the three
// blocks of each of the eight Huffman slots.
constexpr std::size_t kMaxLocalBlocks = 3 + 3 * 8;

int g_fd = -1;
std::string g_path;

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "wkrv-fuzz: %s: %s\n", what, detail);
    std::abort();
}

void check_dib(win::HGLOBAL h) {
    if (win::memtest::lock_count(h) != 0) fail("DIB still locked", "");
    const auto* bi = static_cast<const win::BITMAPINFOHEADER*>(win::GlobalLock(h));
    if (bi == nullptr) fail("DIB cannot be locked", "");
    const auto row = static_cast<std::uint32_t>(win::dib_row_bytes(bi->biWidth));
    const std::uint64_t want =
        40u + 1024u + static_cast<std::uint64_t>(row) * static_cast<std::uint32_t>(bi->biHeight);
    if (bi->biSize != 40 || bi->biWidth < 0 || bi->biHeight < 0 || win::GlobalSize(h) != want)
        fail("DIB header does not match its block", "");
    // The picture as stored is sW x sH; turned sideways, the DIB is sH x sW.
    const krv::Outcome& o = krvtest::last();
    const bool sideways = krv::turns_sideways(o.orient);
    if (bi->biWidth != (sideways ? o.sH : o.sW) || bi->biHeight != (sideways ? o.sW : o.sH))
        fail("DIB size is not the picture's as shown", "");
    win::GlobalUnlock(h);
}

// One decode, with allocation fail_n failing (0: none).  A failure that the
// decode reached must be the one reported.
// What a decode gave: the message, or the DIB's bytes.
struct Outcome {
    std::string message;
    std::vector<std::uint8_t> dib;
    bool operator==(const Outcome&) const = default;
};

Outcome run(std::int8_t gray, std::int8_t half, long fail_n, std::int8_t upright = 0) {
    Outcome o;
    const long before = win::memtest::allocations();
    win::memtest::fail_at(fail_n);
    const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), g_path.c_str(), gray, half, upright);
    win::memtest::fail_at(0);
    const bool failed_alloc = fail_n > 0 && win::memtest::allocations() - before >= fail_n;
    if (h != 0) {
        if (krvtest::last().screwy != 0)
            fail("DIB returned with the error flag set", krvtest::last().screwy_msg);
        if (failed_alloc) fail("DIB returned after an allocation failed", "");
        check_dib(h);
        const auto* p = static_cast<const std::uint8_t*>(win::GlobalLock(h));
        o.dib.assign(p, p + win::GlobalSize(h));
        win::GlobalUnlock(h);
        win::GlobalFree(h);
    } else {
        if (krvtest::last().screwy != -1) fail("no DIB and no error", krvtest::last().screwy_msg);
        if (!krvtest::form_of(krvtest::last().screwy_msg, g_path))
            fail("unknown message", krvtest::last().screwy_msg);
        if (failed_alloc && std::strcmp(krvtest::last().screwy_msg, "out of memory...\n") != 0)
            fail("an allocation failed, and the message is another", krvtest::last().screwy_msg);
        o.message = krvtest::last().screwy_msg;
    }
    if (win::memtest::live_global_blocks() != 0) fail("global block left behind", "");
    if (win::memtest::live_local_blocks() > kMaxLocalBlocks) fail("local blocks grow", "");
    return o;
}

// Tables persist from one image to the next, as they do in the viewer.  Each
// input starts from the tables of a fresh program, so that what an input does
// does not depend on the inputs run before it (a fault found is reproduced by
// its input alone); the buffers behind the slots stay, as they do anyway.
void forget_tables() {
    krv::Tables& t = krvtest::decoder().tables;
    std::memset(t.Q, 0, sizeof t.Q);
    std::memset(t.maxcode, 0, sizeof t.maxcode);
    std::memset(t.mincode, 0, sizeof t.mincode);
    std::memset(t.valptr, 0, sizeof t.valptr);
    std::memset(t.huffm, 0, sizeof t.huffm);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_fd = memfd_create("wkrv-fuzz", 0);
    if (g_fd < 0) fail("memfd_create", std::strerror(errno));
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    // A frame of huge sides must fail cleanly with the out-of-memory message,
    // well below libFuzzer's own malloc limit.
    win::memtest::set_limit(64u << 20);
    // Windows of a scan decoded across threads small enough that an input
    // of a few hundred bytes is cut into parts and windows.
    krvtest::decoder().options.window_bytes = 256;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0) fail("ftruncate", std::strerror(errno));
    if (size && pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size))
        fail("pwrite", std::strerror(errno));
    using krv::kernels::Set;
    for (std::int8_t gray = 0; gray <= 1; ++gray)
        // Each size; upright where an Exif segment may turn the picture.
        for (const auto& [half, upright] : {std::pair<std::int8_t, std::int8_t>{1, 0},
                                            {0, 0},
                                            {-1, 0},
                                            {2, 0},
                                            {3, 0},
                                            {-1, 1},
                                            {2, 1}}) {
            krv::Options& options = krvtest::decoder().options;
            options.kernels = krv::kernels::table(Set::reference);
            options.threads = 1;
            forget_tables();
            const Outcome want = run(gray, half, 0, upright);
            // Each fast set in one thread, and across three.
            for (Set s : {Set::baseline, Set::avx2})
                for (int threads : {1, 3}) {
                    if (!krv::kernels::can_run(s)) continue;
                    options.kernels = krv::kernels::table(s);
                    options.threads = threads;
                    forget_tables();
                    if (!(run(gray, half, 0, upright) == want))
                        fail("kernel sets or thread counts differ", krv::kernels::name(s));
                }
        }
    // Once more with one of the first allocations of the decode failing, the
    // one that the last byte of the input picks.
    forget_tables();
    if (size > 0) run(data[size - 1] & 1, -1, 1 + data[size - 1] % 24);
    return 0;
}

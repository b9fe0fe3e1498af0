// What both libFuzzer targets share: the input as a file, one decode and its
// checks, and a fresh program's tables before each decode.
//
// An input is a JPEG file whose first byte also carries the options of the
// fast target.  The decoder reads the file with that byte made 0xFF: it
// skips whatever stands before a marker's 0xFF, so a file whose first byte is
// not 0xFF decodes as the same file with it replaced, and every seed (a
// plain JPEG file) decodes as it is.  To reproduce an input with
// wkrv-decode, make its first byte 0xFF.
//
// Every decode must end with a DIB or with one of the decoder's messages.  A
// failed decode leaves no global block behind (the DIB it made is freed), and
// the decoder's own buffers stay a fixed set of local blocks, resized and
// reused.  A DIB that comes back is unlocked and as large as its header says.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

namespace fuzz {

// The decoder's buffers: input buffer, comment, MCU buffer and the three
// blocks of each of the eight Huffman slots.
inline constexpr std::size_t kMaxLocalBlocks = 3 + 3 * 8;

inline int g_fd = -1;
inline std::string g_path;

[[noreturn]] inline void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "wkrv-fuzz: %s: %s\n", what, detail);
    std::abort();
}

inline void check_dib(win::HGLOBAL h) {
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

// What a decode gave: the message, or the DIB's bytes.
struct Outcome {
    std::string message;
    std::vector<std::uint8_t> dib;
    bool operator==(const Outcome&) const = default;
};

// Tables persist from one image to the next, as they do in the viewer.  Each
// decode starts from the tables of a fresh program, so that what an input
// does does not depend on the inputs run before it (a fault found is
// reproduced by its input alone); the buffers behind the slots stay, as they
// do anyway.
inline void forget_tables() {
    krv::Tables& t = krvtest::decoder().tables;
    std::memset(t.Q, 0, sizeof t.Q);
    std::memset(t.maxcode, 0, sizeof t.maxcode);
    std::memset(t.mincode, 0, sizeof t.mincode);
    std::memset(t.valptr, 0, sizeof t.valptr);
    std::memset(t.huffm, 0, sizeof t.huffm);
}

// The kernel set s, or the process's own where this processor cannot run s;
// and the thread count.
inline void use(krv::kernels::Set s, int threads) {
    krv::Options& options = krvtest::decoder().options;
    options.kernels = krv::kernels::can_run(s) ? krv::kernels::table(s) : &krv::kernels::chosen();
    options.threads = threads;
}

inline Outcome run(std::int8_t gray, std::int8_t half, long fail_n, bool keep = true,
                   std::int8_t upright = 0);

// Across threads, an allocation may fail in work that the decoder then does
// again in one thread (a progressive frame whose scans met trouble on the
// workers, decoded again from its first scan), where it does not fail
// again: the outcome must then be exactly the one-thread decode's own.
inline bool redone_in_one_thread(const Outcome& got, std::int8_t gray, std::int8_t half,
                                 std::int8_t upright) {
    krv::Options& options = krvtest::decoder().options;
    const int threads = options.threads;
    if (threads <= 1) return false;
    options.threads = 1;
    const Outcome alone = run(gray, half, 0, true, upright);
    options.threads = threads;
    return alone == got;
}

// One decode of the input file, with allocation fail_n failing (0: none).
// A failure that the decode reached must be the one reported.  With keep,
// the DIB's bytes are copied into the outcome.
inline Outcome run(std::int8_t gray, std::int8_t half, long fail_n, bool keep,
                   std::int8_t upright) {
    Outcome o;
    forget_tables();
    const long before = win::memtest::allocations();
    win::memtest::fail_at(fail_n);
    const win::HGLOBAL h = krv::djpeg(krvtest::decoder(), g_path.c_str(), gray, half, upright);
    win::memtest::fail_at(0);
    const bool failed_alloc = fail_n > 0 && win::memtest::allocations() - before >= fail_n;
    const krv::Outcome& last = krvtest::last();
    if (h != 0) {
        if (last.screwy != 0) fail("DIB returned with the error flag set", last.screwy_msg);
        check_dib(h);
        if (keep || failed_alloc) {
            const auto* p = static_cast<const std::uint8_t*>(win::GlobalLock(h));
            o.dib.assign(p, p + win::GlobalSize(h));
            win::GlobalUnlock(h);
        }
        win::GlobalFree(h);
        if (failed_alloc && !redone_in_one_thread(o, gray, half, upright))
            fail("DIB returned after an allocation failed", "");
    } else {
        if (last.screwy != -1) fail("no DIB and no error", last.screwy_msg);
        if (!krvtest::form_of(last.screwy_msg, g_path)) fail("unknown message", last.screwy_msg);
        o.message = last.screwy_msg;
        if (failed_alloc && o.message != "out of memory...\n" &&
            !redone_in_one_thread(o, gray, half, upright))
            fail("an allocation failed, and the message is another", o.message.c_str());
    }
    if (win::memtest::live_global_blocks() != 0) fail("global block left behind", "");
    if (win::memtest::live_local_blocks() > kMaxLocalBlocks) fail("local blocks grow", "");
    return o;
}

// The input file in memory, and the limits under which both targets decode.
inline void initialize() {
    g_fd = memfd_create("wkrv-fuzz", 0);
    if (g_fd < 0) fail("memfd_create", std::strerror(errno));
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    // A frame of huge sides must fail cleanly with the out-of-memory message,
    // well below libFuzzer's own malloc limit.
    win::memtest::set_limit(64u << 20);
    // Windows of a scan decoded across threads small enough that an input
    // of a few hundred bytes is cut into parts and windows.
    krvtest::decoder().options.window_bytes = 256;
}

// The input as the file to decode, its first byte made 0xFF.
inline void set_input(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0) fail("ftruncate", std::strerror(errno));
    const std::uint8_t ff = 0xFF;
    if (size > 0 && (pwrite(g_fd, &ff, 1, 0) != 1 ||
                     pwrite(g_fd, data + 1, size - 1, 1) != static_cast<ssize_t>(size - 1)))
        fail("pwrite", std::strerror(errno));
}

} // namespace fuzz

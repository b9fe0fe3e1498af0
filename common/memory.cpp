/*
 * Picks the byte ceiling afresh at each call: a valid environment setting wins, then half of what
 * the system reports as available, and where neither gives a figure the largest 64-bit value,
 * which refuses nothing.
 */
#include "common/memory.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace krv::memory {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// MemAvailable of /proc/meminfo, or the free pages sysconf counts; 0 where
// neither says.
std::uint64_t available() {
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(f);
        if (found) return std::uint64_t{kib} * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}

// WKRV_MAX_MEMORY in bytes; 0 where it is unset or no count of MiB.
std::uint64_t from_environment() {
    const char* v = std::getenv("WKRV_MAX_MEMORY");
    if (v == nullptr || *v == 0) return 0;
    char* end;
    const unsigned long long mib = std::strtoull(v, &end, 10);
    // The upper bound, 2^44 - 1, keeps the product within 64 bits, and it also turns away the
    // maximum that strtoull returns on overflow. 512 gives 536870912 bytes.
    if (*end == 0 && *v != '-' && mib >= 1 && mib <= ~std::uint64_t{0} / kMiB) return mib * kMiB;
    static std::atomic<bool> said{false};
    // exchange returns the old value, so one caller alone prints, even when several threads get
    // here together.
    if (!said.exchange(true))
        std::fputs("WKRV_MAX_MEMORY must be a number of MiB from 1 up\n", stderr);
    return 0;
}

} // namespace

std::uint64_t limit() {
    if (const std::uint64_t set = from_environment()) return set;
    const std::uint64_t a = available();
    return a == 0 ? ~std::uint64_t{0} : a / 2;
}

} // namespace krv::memory

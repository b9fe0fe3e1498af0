// The memory that the large blocks of one picture may take: its DIB and,
// for frames that are decoded through it, its coefficient buffer.  A file
// can ask for a picture of up to 32752 x 32752 pixels in a few bytes; past
// the limit its decode fails as for memory that is not there.
#pragma once
#include <cstdint>

namespace krv::memory {

// WKRV_MAX_MEMORY MiB where it is set, otherwise half the memory that the
// system has available at the call.  A value that is no whole number of MiB
// from 1 up is said once on standard error, and the system's share taken.
std::uint64_t limit();

// Whether blocks of `bytes` in all stay within the limit.
inline bool within_limit(std::uint64_t bytes) {
    return bytes <= limit();
}

} // namespace krv::memory

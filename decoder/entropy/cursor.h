// The cursor of the fast Huffman path over the input buffer
// (common/bit_register.h): the plain run it covers, and whether it still
// stands where the reader does.
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv::fast {

// The end of the plain run that starts with the byte at IP: the next 0xFF
// byte after it or the end of the valid bytes.  Remembered until the buffer
// changes.
const std::uint8_t* run_end(Decode& d);

// The register and the cursor: common/bit_register.h.
inline bool Cursor::current(const Decode& d) const {
    return active_ && d.IP == ip_ && d.IM == im_ && generation_ == d.buffer_generation &&
           !d.fresh_interval;
}

} // namespace krv::fast

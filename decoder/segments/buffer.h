// The input buffer: the file is read in loads of 1000 bytes.
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

constexpr int IBuffSize = 1000;

std::int16_t Init_IBuff(Decode& d);
void Reset_IBuff(Decode& d);
void ReadIBuff(Decode& d);
std::int16_t IBuffEmpty(Decode& d);

namespace bits {
// The input buffer has been read again or written: whatever a fast reader
// found out about the bytes before no longer holds.
void buffer_changed(Decode& d);
} // namespace bits

} // namespace krv

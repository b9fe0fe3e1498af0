// The input buffer: the file is read in loads of 1000 bytes.
#pragma once
#include <cstdint>

namespace krv {

constexpr int IBuffSize = 1000;

std::int16_t Init_IBuff();
void Reset_IBuff();
void ReadIBuff();
std::int16_t IBuffEmpty();

} // namespace krv

// The output DIB: one movable global block holding a BITMAPINFOHEADER, 256
// RGBQUADs and bottom-up 8-bit rows padded to 4 bytes.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace krv {

win::HGLOBAL CreateDib(std::int16_t dx, std::int16_t dy);
std::uint8_t* DibXY(win::BITMAPINFOHEADER* lpbi, std::int16_t x, std::int16_t y);
std::uint8_t* DibLock(win::HGLOBAL hdib, std::int16_t x, std::int16_t y);
void DibUnlock(win::HGLOBAL hdib);
std::uint16_t PaletteSize(const void* pv);
std::uint16_t DibNumColors(const void* pv);

} // namespace krv

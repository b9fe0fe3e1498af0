// Basic types of the Windows-call layer, declared by us for Linux.
#pragma once
#include <cstddef>
#include <cstdint>

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;

// Memory handles are 16-bit, as on the old platform; 0 is no handle.
using HGLOBAL = std::uint16_t;
using HLOCAL = std::uint16_t;

// Packed-DIB header and colour entry, in the published byte layout.
#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPCOREHEADER) == 12);
static_assert(sizeof(RGBQUAD) == 4);

// Bytes in one row of a DIB's pixels: the rows of a DIB are padded to a
// multiple of 4 bytes.
constexpr std::int32_t dib_row_bytes(std::int32_t width, std::int32_t bits = 8) {
    return (bits * width + 31) / 32 * 4;
}

} // namespace win

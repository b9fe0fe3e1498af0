// Basic types of the Windows-call layer, declared by us for Linux.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// A packed DIB's header as its bytes lie in memory and in a BMP file:
// little-endian, whatever the processor's own order.
namespace dib_bytes {
template <class F> void fields(BITMAPINFOHEADER& h, F f) {
    f(h.biSize), f(h.biWidth), f(h.biHeight), f(h.biPlanes), f(h.biBitCount), f(h.biCompression);
    f(h.biSizeImage), f(h.biXPelsPerMeter), f(h.biYPelsPerMeter), f(h.biClrUsed);
    f(h.biClrImportant);
}
} // namespace dib_bytes
inline BITMAPINFOHEADER load_header(const void* p) {
    const auto* b = static_cast<const BYTE*>(p);
    BITMAPINFOHEADER h{};
    dib_bytes::fields(h, [&](auto& field) {
        using U = std::make_unsigned_t<std::remove_reference_t<decltype(field)>>;
        U v = 0;
        for (std::size_t i = 0; i < sizeof v; ++i)
            v = static_cast<U>(v | static_cast<U>(b[i]) << (8 * i));
        field = static_cast<std::remove_reference_t<decltype(field)>>(v);
        b += sizeof v;
    });
    return h;
}
inline void store_header(void* p, BITMAPINFOHEADER h) {
    auto* b = static_cast<BYTE*>(p);
    dib_bytes::fields(h, [&](auto& field) {
        using U = std::make_unsigned_t<std::remove_reference_t<decltype(field)>>;
        const auto v = static_cast<U>(field);
        for (std::size_t i = 0; i < sizeof v; ++i)
            b[i] = static_cast<BYTE>(v >> (8 * i));
        b += sizeof v;
    });
}

// Bytes in one row of a DIB's pixels: the rows of a DIB are padded to a
// multiple of 4 bytes.
constexpr std::int32_t dib_row_bytes(std::int32_t width, std::int32_t bits = 8) {
    return (bits * width + 31) / 32 * 4;
}

} // namespace win

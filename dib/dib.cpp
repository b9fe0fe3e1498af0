#include "dib/dib.h"

#include <cstddef>
#include <cstring>

#include "common/memory.h"
#include "platform/kernel.h"

namespace krv {
namespace {

constexpr std::uint32_t core_header_size = 12; // BITMAPCOREHEADER: 3-byte colour entries

// The little-endian field of n bytes at offset at of a header.
std::uint32_t field(const void* pv, std::size_t at, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(pv) + at;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    return v;
}

std::uint32_t header_size(const void* pv) {
    return field(pv, 0, 4);
}

std::uint16_t colours_for_bits(std::uint16_t bits) {
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

} // namespace

win::HGLOBAL CreateDib(std::int16_t dx, std::int16_t dy) {
    // No picture has a negative side; the size below would be meaningless.
    if (dx < 0 || dy < 0) return 0;
    win::BITMAPINFOHEADER bi{};
    bi.biSize = sizeof(win::BITMAPINFOHEADER);
    bi.biWidth = dx;
    bi.biHeight = dy; // positive: rows stored bottom-up
    bi.biPlanes = 1;
    bi.biBitCount = 8;
    bi.biCompression = 0;
    // At most 32768 * 32767 bytes: 32-bit signed arithmetic suffices.
    bi.biSizeImage =
        static_cast<win::DWORD>(win::dib_row_bytes(dx) * static_cast<std::int32_t>(dy));
    bi.biXPelsPerMeter = 0;
    bi.biYPelsPerMeter = 0;
    bi.biClrUsed = 256;
    bi.biClrImportant = 0;
    // Zero-filled, so that pixels which no MCU reaches (a frame whose MCUs do
    // not cover the whole grid) are index 0 and no earlier memory contents show.
    const win::DWORD bytes = bi.biSize + 256 * sizeof(win::RGBQUAD) + bi.biSizeImage;
    // A picture larger than the decoder may hold is not made (common/memory.h).
    if (!memory::within_limit(bytes)) return 0;
    const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, bytes);
    if (h == 0) return 0;
    void* p = win::GlobalLock(h);
    if (p == nullptr) {
        win::GlobalFree(h);
        return 0;
    }
    win::store_header(p, bi);
    win::GlobalUnlock(h);
    return h;
}

std::uint8_t* DibXY(win::BITMAPINFOHEADER* lpbi, std::int16_t x, std::int16_t y) {
    const win::BITMAPINFOHEADER bi = win::load_header(lpbi);
    const std::int32_t ulWidthBytes = win::dib_row_bytes(bi.biWidth, bi.biBitCount);
    const std::int32_t loff = static_cast<std::int32_t>(y) * ulWidthBytes + x;
    return reinterpret_cast<std::uint8_t*>(lpbi) + bi.biSize + PaletteSize(lpbi) + loff;
}

std::uint8_t* DibLock(win::HGLOBAL hdib, std::int16_t x, std::int16_t y) {
    auto* lpbi = static_cast<win::BITMAPINFOHEADER*>(win::GlobalLock(hdib));
    if (lpbi == nullptr) return nullptr;
    return DibXY(lpbi, x, y);
}

void DibUnlock(win::HGLOBAL hdib) {
    win::GlobalUnlock(hdib);
}

std::uint16_t PaletteSize(const void* pv) {
    const std::uint16_t n = DibNumColors(pv);
    return static_cast<std::uint16_t>(header_size(pv) == core_header_size ? n * 3 : n * 4);
}

std::uint16_t DibNumColors(const void* pv) {
    if (header_size(pv) == core_header_size)
        return colours_for_bits(
            static_cast<std::uint16_t>(field(pv, offsetof(win::BITMAPCOREHEADER, bcBitCount), 2)));
    const win::BITMAPINFOHEADER bi = win::load_header(pv);
    if (bi.biClrUsed != 0) return static_cast<std::uint16_t>(bi.biClrUsed);
    return colours_for_bits(bi.biBitCount);
}

} // namespace krv

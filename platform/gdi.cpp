// GDI calls: palettes and brushes (bookkeeping on a true-colour display),
// SetDIBitsToDevice into a window's client pixels.
#include "platform/backend.h"
#include "platform/model.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstring>

namespace win {
using namespace detail;

namespace {

Dc* find_dc(HDC hdc) {
    auto& dcs = model().dcs;
    auto it = dcs.find(key(hdc));
    return it == dcs.end() ? nullptr : &it->second;
}

GdiObj* find_obj(const void* h) {
    auto& objs = model().objects;
    auto it = objs.find(key(h));
    return it == objs.end() ? nullptr : &it->second;
}

} // namespace

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (lp == nullptr || lp->palNumEntries == 0) return nullptr;
    GdiObj obj{GdiObj::Palette, false, {}, 0};
    const PALETTEENTRY* e = lp->palPalEntry;
    obj.entries.assign(e, e + lp->palNumEntries);
    HPALETTE h = model().new_handle<HPALETTE>();
    model().objects[key(h)] = std::move(obj);
    ++model().counts.palettes_created;
    return h;
}

HGDIOBJ GetStockObject(int object) {
    Model& m = model();
    if (object == DEFAULT_PALETTE) return m.default_palette;
    if (object >= WHITE_BRUSH && object <= NULL_BRUSH) return m.stock_brushes[object];
    return nullptr;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hpal, BOOL) {
    Dc* dc = find_dc(hdc);
    GdiObj* obj = find_obj(hpal);
    if (!dc || !obj || obj->kind != GdiObj::Palette) return nullptr;
    HPALETTE old = dc->palette;
    dc->palette = hpal;
    return old;
}

// A true-colour display has no system palette to change.
UINT RealizePalette(HDC hdc) {
    return find_dc(hdc) ? 0 : static_cast<UINT>(-1);
}

BOOL DeleteObject(HGDIOBJ h) {
    Model& m = model();
    GdiObj* obj = find_obj(h);
    if (!obj) {
        ++m.counts.bad_deletes;
        return FALSE;
    }
    if (obj->stock) return TRUE;
    for (auto& [k, dc] : m.dcs)
        if (key(dc.palette) == key(h)) {
            ++m.counts.deletes_while_selected;
            return FALSE;
        }
    if (obj->kind == GdiObj::Palette)
        ++m.counts.palettes_deleted;
    else
        ++m.counts.brushes_deleted;
    m.objects.erase(key(h));
    return TRUE;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, int cx, int cy, int xSrc, int ySrc,
                      UINT startScan, UINT numScans, const void* bits, const BITMAPINFO* bmi,
                      UINT colourUse) {
    return SetDIBitsToDevice(hdc, xDest, yDest, cx, cy, xSrc, ySrc, startScan, numScans, bits,
                             bmi ? &bmi->bmiHeader : nullptr, colourUse);
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, int cx, int cy, int xSrc, int ySrc,
                      UINT startScan, UINT numScans, const void* bits, const BITMAPINFOHEADER* bmih,
                      UINT colourUse) {
    Dc* dc = find_dc(hdc);
    Window* w = dc ? find_window(dc->hwnd) : nullptr;
    if (!w || !bits || !bmih) return 0;
    const BITMAPINFOHEADER head = load_header(bmih);
    if (head.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (head.biBitCount != 8 || head.biCompression != BI_RGB || head.biWidth <= 0 ||
        head.biHeight == 0 || cx <= 0 || cy <= 0)
        return 0;
    const long width = head.biWidth;
    const bool bottom_up = head.biHeight > 0;
    const long height = bottom_up ? head.biHeight : -static_cast<long>(head.biHeight);
    const auto stride =
        static_cast<std::size_t>(win::dib_row_bytes(static_cast<std::int32_t>(width)));

    // The colours of the 256 indices: the DIB's own table, or the entries of
    // the selected palette that its table indexes.
    std::uint8_t lut[256][3] = {};
    std::size_t n = head.biClrUsed ? std::min<std::size_t>(head.biClrUsed, 256) : 256;
    const auto* table = reinterpret_cast<const std::uint8_t*>(bmih) + head.biSize;
    if (colourUse == DIB_PAL_COLORS) {
        GdiObj* pal = find_obj(dc->palette);
        const auto* idx = reinterpret_cast<const WORD*>(table);
        for (std::size_t i = 0; i < n; ++i) {
            if (!pal || idx[i] >= pal->entries.size()) continue;
            const PALETTEENTRY& e = pal->entries[idx[i]];
            lut[i][0] = e.peRed;
            lut[i][1] = e.peGreen;
            lut[i][2] = e.peBlue;
        }
    } else {
        const auto* q = reinterpret_cast<const RGBQUAD*>(table);
        for (std::size_t i = 0; i < n; ++i) {
            lut[i][0] = q[i].rgbRed;
            lut[i][1] = q[i].rgbGreen;
            lut[i][2] = q[i].rgbBlue;
        }
    }

    // Clip the destination rectangle to the DC, then to the source that exists:
    // columns 0 .. width-1 and the scan lines handed over.
    long x0 = std::max<long>(xDest, dc->clip.left), y0 = std::max<long>(yDest, dc->clip.top);
    long x1 = std::min<long>(static_cast<long>(xDest) + cx, dc->clip.right);
    long y1 = std::min<long>(static_cast<long>(yDest) + cy, dc->clip.bottom);
    x0 = std::max<long>(x0, 0);
    y0 = std::max<long>(y0, 0);
    x1 = std::min<long>(x1, w->client_w);
    y1 = std::min<long>(y1, w->client_h);
    // Destination column x shows source column xSrc + (x - xDest).
    x0 = std::max<long>(x0, static_cast<long>(xDest) - xSrc);
    x1 = std::min<long>(x1, static_cast<long>(xDest) - xSrc + width);
    const long first = startScan, last = static_cast<long>(startScan) + numScans; // [first, last)
    int drawn = 0;
    if (x0 < x1) {
        for (long y = y0; y < y1; ++y) {
            // Destination row y is the source row ySrc + (yDest + cy - 1 - y),
            // counted from the bottom of the picture.
            long from_bottom = static_cast<long>(ySrc) + (static_cast<long>(yDest) + cy - 1 - y);
            if (from_bottom < 0 || from_bottom >= height) continue;
            if (from_bottom < first || from_bottom >= last) continue;
            // A bottom-up DIB stores its bottom row first, a top-down one its top row.
            long stored = bottom_up ? from_bottom - first : (height - 1 - from_bottom);
            if (stored < 0 || stored >= static_cast<long>(numScans)) continue;
            const std::uint8_t* src = static_cast<const std::uint8_t*>(bits) +
                                      static_cast<std::size_t>(stored) * stride +
                                      (xSrc + (x0 - xDest));
            std::uint8_t* dst = &w->fb[(static_cast<std::size_t>(y) * w->client_w + x0) * 3];
            for (long x = x0; x < x1; ++x) {
                const std::uint8_t* c = lut[*src++];
                dst[0] = c[0];
                dst[1] = c[1];
                dst[2] = c[2];
                dst += 3;
            }
            ++drawn;
        }
        if (drawn)
            backend().window_pixels(*w, RECT{static_cast<int>(x0), static_cast<int>(y0),
                                             static_cast<int>(x1), static_cast<int>(y1)});
    }
    // The number of scan lines of the band that lie in the source rectangle.
    long lo = std::max<long>(first, ySrc), hi = std::min<long>(last, static_cast<long>(ySrc) + cy);
    return static_cast<int>(std::max<long>(0, std::min<long>(hi, height) - lo));
}

} // namespace win

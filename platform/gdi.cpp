// GDI calls: palettes and brushes (bookkeeping on a true-colour display),
// SetDIBitsToDevice into a window's client pixels.
#include "platform/backend.h"
#include "platform/model.h"
#include "platform/rect.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstdlib>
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

namespace {

using Lut = std::uint8_t[256][3];

// The colours of the 256 indices: the DIB's own table (at table), or the
// entries of the selected palette that its table indexes.
void colour_table(const BITMAPINFOHEADER& bmih, const std::uint8_t* table, UINT colourUse,
                  const Dc& dc, Lut& lut) {
    std::size_t n = bmih.biClrUsed ? std::min<std::size_t>(bmih.biClrUsed, 256) : 256;
    if (colourUse == DIB_PAL_COLORS) {
        GdiObj* pal = find_obj(dc.palette);
        const auto* idx = reinterpret_cast<const WORD*>(table);
        for (std::size_t i = 0; i < n; ++i) {
            if (!pal || idx[i] >= pal->entries.size()) continue;
            const PALETTEENTRY& e = pal->entries[idx[i]];
            lut[i][0] = e.peRed;
            lut[i][1] = e.peGreen;
            lut[i][2] = e.peBlue;
        }
        return;
    }
    const auto* q = reinterpret_cast<const RGBQUAD*>(table);
    for (std::size_t i = 0; i < n; ++i) {
        lut[i][0] = q[i].rgbRed;
        lut[i][1] = q[i].rgbGreen;
        lut[i][2] = q[i].rgbBlue;
    }
}

// The rows of the DIB handed over: scan lines [first, last) counted from the
// picture's bottom.
struct DibRows {
    const std::uint8_t* bits;
    std::size_t stride;
    long width, height;
    bool bottom_up;
    long first, last;

    DibRows(const BITMAPINFOHEADER& bmih, const void* b, UINT startScan, UINT numScans)
        : bits(static_cast<const std::uint8_t*>(b)),
          stride(static_cast<std::size_t>(win::dib_row_bytes(bmih.biWidth))), width(bmih.biWidth),
          height(bmih.biHeight > 0 ? bmih.biHeight : -static_cast<long>(bmih.biHeight)),
          bottom_up(bmih.biHeight > 0), first(startScan),
          last(static_cast<long>(startScan) + numScans) {}

    // The stored row of the picture's row from_bottom, or null where that
    // row was not handed over.  A bottom-up DIB stores its bottom row first,
    // a top-down one its top row.
    const std::uint8_t* row(long from_bottom) const {
        if (from_bottom < 0 || from_bottom >= height) return nullptr;
        if (from_bottom < first || from_bottom >= last) return nullptr;
        long stored = bottom_up ? from_bottom - first : (height - 1 - from_bottom);
        if (stored < 0 || stored >= last - first) return nullptr;
        return bits + static_cast<std::size_t>(stored) * stride;
    }
};

// Where a picture goes: the destination rectangle and the source origin.
struct Placement {
    int xDest, yDest, cx, cy, xSrc, ySrc;
};

// The destination pixels to draw: the rectangle handed over, clipped to the
// DC, to the client area and to the columns that the source has
// (destination column x shows source column xSrc + (x - xDest)).
RECT drawn_area(const Dc& dc, const Window& w, const Placement& p, long width) {
    const long from = static_cast<long>(p.xDest) - p.xSrc;
    long x0 = std::max<long>({p.xDest, dc.clip.left, 0, from});
    long y0 = std::max<long>({p.yDest, dc.clip.top, 0});
    long x1 = std::min<long>(
        {static_cast<long>(p.xDest) + p.cx, dc.clip.right, w.client_w, from + width});
    long y1 = std::min<long>({static_cast<long>(p.yDest) + p.cy, dc.clip.bottom, w.client_h});
    if (x0 >= x1 || y0 >= y1) return empty_rect();
    return RECT{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                static_cast<int>(y1)};
}

// Row y of the area in the window's pixels, the colour of each x that of the
// picture's index index_at(x).
template <class IndexAt>
void copy_row(Window& w, const RECT& area, long y, const Lut& lut, IndexAt index_at) {
    std::uint8_t* dst = &w.fb[(static_cast<std::size_t>(y) * w.client_w + area.left) * 3];
    for (long x = area.left; x < area.right; ++x) {
        const std::uint8_t* c = lut[index_at(x)];
        dst[0] = c[0];
        dst[1] = c[1];
        dst[2] = c[2];
        dst += 3;
    }
}

// Copies the area's rows from the picture through the colours; the number of
// rows drawn.
int draw_rows(Window& w, const RECT& area, const Placement& p, const DibRows& dib, const Lut& lut) {
    int drawn = 0;
    for (long y = area.top; y < area.bottom; ++y) {
        // Destination row y is the source row ySrc + (yDest + cy - 1 - y),
        // counted from the bottom of the picture.
        long from_bottom = static_cast<long>(p.ySrc) + (static_cast<long>(p.yDest) + p.cy - 1 - y);
        const std::uint8_t* src = dib.row(from_bottom);
        if (src == nullptr) continue;
        src += p.xSrc + (area.left - p.xDest);
        copy_row(w, area, y, lut, [src, left = area.left](long x) { return src[x - left]; });
        ++drawn;
    }
    return drawn;
}

bool drawable(const BITMAPINFOHEADER& bmih, int cx, int cy) {
    return bmih.biSize >= sizeof(BITMAPINFOHEADER) && bmih.biBitCount == 8 &&
           bmih.biCompression == BI_RGB && bmih.biWidth > 0 && bmih.biHeight != 0 && cx > 0 &&
           cy > 0;
}

} // namespace

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, int cx, int cy, int xSrc, int ySrc,
                      UINT startScan, UINT numScans, const void* bits, const BITMAPINFOHEADER* bmih,
                      UINT colourUse) {
    Dc* dc = find_dc(hdc);
    Window* w = dc ? find_window(dc->hwnd) : nullptr;
    if (!w || !bits || !bmih) return 0;
    const BITMAPINFOHEADER head = load_header(bmih); // little-endian in memory
    if (!drawable(head, cx, cy)) return 0;
    const DibRows dib(head, bits, startScan, numScans);
    const Placement p{xDest, yDest, cx, cy, xSrc, ySrc};
    Lut lut = {};
    colour_table(head, reinterpret_cast<const std::uint8_t*>(bmih) + head.biSize, colourUse, *dc,
                 lut);
    const RECT area = drawn_area(*dc, *w, p, dib.width);
    if (!is_empty(area) && draw_rows(*w, area, p, dib, lut) > 0) backend().window_pixels(*w, area);
    // The number of scan lines of the band that lie in the source rectangle.
    long lo = std::max<long>(dib.first, ySrc);
    long hi = std::min<long>(dib.last, static_cast<long>(ySrc) + cy);
    return static_cast<int>(std::max<long>(0, std::min<long>(hi, dib.height) - lo));
}

namespace {

// The destination pixels of an enlargement: its rectangle clipped to the DC
// and the client area.
RECT enlarged_area(const Dc& dc, const Window& w, int xDest, int yDest, int dstWidth,
                   int dstHeight) {
    RECT to{xDest, yDest, xDest + dstWidth, yDest + dstHeight};
    return intersect(intersect(to, dc.clip), client_rect(w.client_w, w.client_h));
}

// Copies the area's rows of the picture enlarged factor times, each pixel
// repeated; the number of rows drawn.
int draw_enlarged(Window& w, const RECT& area, int xDest, int yDest, int factor, const DibRows& dib,
                  const Lut& lut) {
    int drawn = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* src = dib.row(dib.height - 1 - (y - yDest) / factor);
        if (src == nullptr) continue;
        copy_row(w, area, y, lut, [=](long x) { return src[(x - xDest) / factor]; });
        ++drawn;
    }
    return drawn;
}

} // namespace

int StretchDIBits(HDC hdc, int xDest, int yDest, int dstWidth, int dstHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFOHEADER* bmih,
                  UINT colourUse, DWORD rop) {
    Dc* dc = find_dc(hdc);
    Window* w = dc ? find_window(dc->hwnd) : nullptr;
    if (!w || !bits || !bmih || rop != SRCCOPY) return 0;
    const BITMAPINFOHEADER head = load_header(bmih); // little-endian in memory
    if (!drawable(head, srcWidth, srcHeight)) return 0;
    const DibRows dib(head, bits, 0, static_cast<UINT>(std::abs(head.biHeight)));
    const int factor = dstWidth / srcWidth;
    if (xSrc != 0 || ySrc != 0 || srcWidth != dib.width || srcHeight != dib.height || factor < 1 ||
        dstWidth != factor * srcWidth || dstHeight != factor * srcHeight)
        return 0;
    Lut lut = {};
    colour_table(head, reinterpret_cast<const std::uint8_t*>(bmih) + head.biSize, colourUse, *dc,
                 lut);
    const RECT area = enlarged_area(*dc, *w, xDest, yDest, dstWidth, dstHeight);
    if (!is_empty(area) && draw_enlarged(*w, area, xDest, yDest, factor, dib, lut) > 0)
        backend().window_pixels(*w, area);
    return srcHeight;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Dc* dc = find_dc(hdc);
    Window* w = dc ? find_window(dc->hwnd) : nullptr;
    if (!w || !rect) return 0;
    fill_client(*w, intersect(*rect, dc->clip), brush_rgb(brush));
    return 1;
}

} // namespace win

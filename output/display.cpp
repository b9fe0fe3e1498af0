#include "output/display.h"

#include <cstring>

#include "common/error.h"
#include "common/kernels.h"
#include "common/state.h"
#include "dib/dib.h"
#include "dib/turn.h"
#include "output/clip.h"
#include "output/reference.h"
#include "output/writers.h"
#include "platform/kernel.h"

namespace krv {
namespace {

// The largest block grid (in output pixels) whose positions the writers can
// form in 16 bits: X0 + 16, Y0 + 16 and Xsize all stay below 32768.
constexpr std::int32_t max_grid = 32752;
constexpr std::int32_t max_side = 32767;

// Palette level n (0 ... levels - 1): the middle of the n-th of `levels` equal
// steps of 0 ... 256, rounded.
std::uint8_t level(int n, int levels) {
    return static_cast<std::uint8_t>((n + 0.5) * 256 / levels + 0.5);
}

void fill_grey_palette(win::RGBQUAD* ct) {
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        ct[i] = win::RGBQUAD{v, v, v, 0};
    }
}

// 6 red x 8 green x 5 blue levels: entry 40i + 5j + k.  Entries 240 ... 255
// name no colour cell and no pixel uses them; they hold zeros, so the logical
// palette that the window builds from all 256 entries is the same every time.
void fill_colour_palette(Decode& d, win::RGBQUAD* ct) {
    for (int i = 0; i < dither::levels_red; ++i)
        for (int j = 0; j < dither::levels_green; ++j)
            for (int k = 0; k < dither::levels_blue; ++k)
                ct[dither::weight_red * i + dither::weight_green * j + k] =
                    win::RGBQUAD{level(k, dither::levels_blue), level(j, dither::levels_green),
                                 level(i, dither::levels_red), 0};
    std::memset(ct + 240, 0, 16 * sizeof(win::RGBQUAD));
    for (int v = 0; v < 256; ++v) {
        d.Ridx[v] = static_cast<std::int16_t>(dither::levels_red * v / 256 * dither::weight_red);
        d.Gidx[v] =
            static_cast<std::int16_t>(dither::levels_green * v / 256 * dither::weight_green);
        d.Bidx[v] = static_cast<std::int16_t>(dither::levels_blue * v / 256);
    }
}

} // namespace

namespace {

// The output size and the writers' start position and bounds; false for a
// picture that the 16-bit positions cannot address.
bool Output_geometry(Decode& d) {
    // "Auto": half size above 1100 x 900, compared unsigned; 1100 x 900 itself
    // stays full size.
    // Otherwise 0 full size, 1 half, 2 a quarter, 3 an eighth.
    if (d.half_size < 0) d.half_size = (d.X > 1100u || d.Y > 900u) ? 1 : 0;

    // Worked out in 32 bits and stored only once they are known to fit: a grid
    // of 4096 blocks or more across overflows 8 * n_mcu_H in 16 bits, and
    // Y - 16 of a tall picture that is then halved would wrap.  For every
    // picture that passes the test below the values are those of the 16-bit
    // computation.
    std::uint32_t x = d.X, y = d.Y;
    std::int32_t xmax = 8 * static_cast<std::int32_t>(d.n_mcu_H);
    std::int32_t ymax = 8 * static_cast<std::int32_t>(d.n_mcu_V);
    // The MCU of layout 2 is 16 lines high, and so is that of layout 1 with
    // its luminance blocks one above the other; the others are 8.
    const std::int32_t mcu_lines = d.video_format == 2 || d.luma_1x2 ? 16 : 8;
    std::int32_t y0 = static_cast<std::int32_t>(d.Y) - mcu_lines;
    if (d.half_size) {
        // Each side divided by 2, 4 or 8 (half_size 1, 2, 3), rounded down:
        // an odd side loses its last column or line at half size.  A side
        // shorter than the divisor stays one pixel, so that a picture never
        // loses all its pixels: the one column is the blocks' first, and Y0
        // puts the first line of the top MCU row on the one line, as at full
        // size.  Y0 stays the row of the bottom line of the top MCU row (at
        // half size the signed shift of Y - 16, rounding towards minus
        // infinity, gives the same).
        const auto k = static_cast<std::uint8_t>(d.half_size);
        x = x >> k > 0 ? x >> k : 1;
        y = y >> k > 0 ? y >> k : 1;
        y0 = static_cast<std::int32_t>(y) - (mcu_lines >> k);
        xmax >>= k;
        ymax >>= k;
    }
    // A picture that the 16-bit positions cannot address cannot be shown.
    if (x > max_side || y > max_side || xmax > max_grid || ymax > max_grid) return false;
    d.X = static_cast<std::uint16_t>(x);
    d.Y = static_cast<std::uint16_t>(y);
    d.at.X0 = 0;
    d.at.Y0 = static_cast<std::int16_t>(y0);
    d.Xmax = static_cast<std::int16_t>(xmax);
    d.Ymax = static_cast<std::int16_t>(ymax);
    d.sW = static_cast<std::int16_t>(x);
    d.sH = static_cast<std::int16_t>(y);
    d.Xsize = static_cast<std::int16_t>(win::dib_row_bytes(static_cast<std::int32_t>(x)));
    return true;
}

} // namespace

std::int16_t Init_graphics(Decode& d) {
    if (!Output_geometry(d)) {
        d.hdib = 0;
        error_mem(d);
        return -1;
    }

    // A DIB from an earlier decode belongs to the caller by now: overwrite the
    // handle, do not free it.  It holds the picture as shown.
    d.turn = dib_turn(d.orient, d.sW, d.sH);
    d.hdib = turns_sideways(d.orient) ? CreateDib(d.sH, d.sW) : CreateDib(d.sW, d.sH);
    if (d.hdib == 0) {
        error_mem(d);
        return -1;
    }
    auto* block = static_cast<std::uint8_t*>(win::GlobalLock(d.hdib));
    if (block == nullptr) {
        win::GlobalFree(d.hdib);
        d.hdib = 0;
        error_mem(d);
        return -1;
    }
    const win::BITMAPINFOHEADER bi = win::load_header(block);
    auto* ct = reinterpret_cast<win::RGBQUAD*>(block + bi.biSize);
    if (d.gray_only)
        fill_grey_palette(ct); // pixel value v shows grey level v
    else
        fill_colour_palette(d, ct);
    win::GlobalUnlock(d.hdib);
    return 0;
}

namespace {

// Block line k (0 at the top) of the n x n corner to stored row row + n - 1 - k,
// block column j to column col0 + j: only the pixels inside the picture.  The
// writers' positions only ever cross the bottom and the right edge; the top
// and left are clipped as well so that no position, however it came about (a
// file with many scans keeps advancing below the picture until Y0 wraps),
// reaches outside the pixel array.  Rows are addressed in the width of the
// address space: the pixel array may be far larger than 64 KiB.
//
// Turned or mirrored (orient not 1), each pixel goes where the picture as
// shown has it: column c of line sH - 1 - stored of the picture as stored.
void copy_block(const Decode& d, std::uint8_t* lpbits, const std::int16_t* b, int n, int col0,
                int row) {
    for (int k = 0; k < n; ++k) {
        const int stored = row + n - 1 - k;
        if (stored < 0 || stored >= d.sH) continue;
        std::uint8_t* const line = lpbits + static_cast<std::ptrdiff_t>(stored) * d.Xsize;
        for (int j = 0; j < n; ++j) {
            const int c = col0 + j;
            if (c < 0 || c >= d.sW) continue;
            const auto v = static_cast<std::uint8_t>(b[8 * k + j]);
            if (d.orient == 1)
                line[c] = v;
            else
                lpbits[d.turn.origin + c * d.turn.dx + (d.sH - 1 - stored) * d.turn.dy] = v;
        }
    }
}

} // namespace

void Display_Y_only(const Decode& d, std::uint8_t* lpbits, std::int16_t* y0, std::int16_t col0,
                    std::int16_t row) {
    copy_block(d, lpbits, y0, 8, col0, row);
}

void Display_Y_only_4x4(const Decode& d, std::uint8_t* lpbits, std::int16_t* y0, std::int16_t col0,
                        std::int16_t row) {
    copy_block(d, lpbits, y0, 4, col0, row);
}

void Display_Y_only_corner(const Decode& d, std::uint8_t* lpbits, const std::int16_t* y0, int n,
                           std::int16_t col0, std::int16_t row) {
    copy_block(d, lpbits, y0, n, col0, row);
}

void Display_Y(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* y0) {
    shift_clip(y0);
    Display_Y_only(d, lpbits, y0, at.X0, at.Y0);
    reference::advance(d, at, 8, 8);
}

void Display_Y_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* y0) {
    shift_clip_4x4(y0);
    Display_Y_only_4x4(d, lpbits, y0, at.X0, at.Y0);
    reference::advance(d, at, 4, 4);
}

void Display_Y_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* y0) {
    shift_clip_corner(y0, 2);
    Display_Y_only_corner(d, lpbits, y0, 2, at.X0, at.Y0);
    reference::advance(d, at, 2, 2);
}

void Display_Y_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* y0) {
    shift_clip_corner(y0, 1);
    Display_Y_only_corner(d, lpbits, y0, 1, at.X0, at.Y0);
    reference::advance(d, at, 1, 1);
}

namespace reference {
const kernels::Writer writers[4][4] = {
    {Display_Y, Display_YUV422, Display_YUV411, Display_YUV444},
    {Display_Y_4x4, Display_YUV422_4x4, Display_YUV411_4x4, Display_YUV444_4x4},
    {Display_Y_2x2, Display_YUV422_2x2, Display_YUV411_2x2, Display_YUV444_2x2},
    {Display_Y_1x1, Display_YUV422_1x1, Display_YUV411_1x1, Display_YUV444_1x1},
};
} // namespace reference

kernels::Writer frame_writer(const Decode& d, const kernels::Table& k) {
    if (d.video_format < 0 || d.video_format > 3) return nullptr;
    // Frames coded as R, G, B are written by the reference writers of every set.
    const kernels::Writer(*const writers)[4] = d.rgb_colour ? reference::writers : k.display;
    return writers[d.half_size][d.video_format];
}

void Mcu_extent(const Decode& d, int& w, int& h) {
    const int across = d.video_format == 1 ? (d.luma_1x2 ? 1 : 2) : d.video_format == 2 ? 2 : 1;
    const int down = d.video_format == 2 || (d.video_format == 1 && d.luma_1x2) ? 2 : 1;
    w = (8 * across) >> d.half_size;
    h = (8 * down) >> d.half_size;
}

} // namespace krv

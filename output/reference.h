// What the reference writers share: the conversion of one pixel, the dither
// cells, and one writer driven by a description of the layout's MCU.  Pixel
// by pixel, in the 16-bit arithmetic of the conversion as it is defined; the
// fast kernel sets are checked against these writers.
#pragma once
#include <cstdint>

namespace krv {
struct Decode;
struct Position;
} // namespace krv

namespace krv::reference {

// One pixel: luminance y and the chroma samples cb, cr that cover it (all
// sample - 128), and its dither cell's entries.  Every sum is taken in 16
// bits; the cell of a sum is its arithmetic shift right by 6, clamped to
// 0 ... 255; the index is Ridx + Gidx + Bidx of the three cells.
std::int16_t palette_index(const Decode& d, std::int16_t y, std::int16_t cb, std::int16_t cr,
                           std::int16_t dR, std::int16_t dG, std::int16_t dB);

// The MCU (or region) of one writer.
struct Shape {
    int w, h;                  // in output pixels
    int n;                     // side of each luminance block as copied: 8, or 4
    int blocks;                // luminance blocks, first in the buffer
    int top[4], left[4];       // each block's top-left pixel in the MCU
    int sx, sy;                // pixels that share one chroma sample, across and down
    const std::int16_t* d;     // dither table: red, green and blue sub-tables
    int cells;                 // entries of each sub-table
    int (*cell)(int r, int c); // the entry of pixel (r, c)'s dither cell; null: the
                               // cell of its place in the picture, in the 8 x 8 matrix
};

// The d64 entry of the picture's pixel at line `line` from the top and
// column `col`: the 8 x 8 matrix laid over the whole picture.
inline int picture_cell(int line, int col) {
    return 8 * (line & 7) + (col & 7);
}

// The same for a pixel coded as R, G and B (each sample - 128): each
// component's own value, dithered, is its cell.
std::int16_t palette_index_rgb(const Decode& d, std::int16_t r, std::int16_t g, std::int16_t b,
                               std::int16_t dR, std::int16_t dG, std::int16_t dB);
// The grey level of such a pixel: the luminance of ITU-R BT.601 from the
// level-shifted and clipped components, (77 R + 150 G + 29 B + 128) >> 8.
std::int16_t grey_of_rgb(std::int16_t r, std::int16_t g, std::int16_t b);

// Converts the pixels of the shape in place: yp the first luminance block,
// cp the Cb sample of the top-left pixel (Cr 64 entries on).
// top, left: the picture's line and column of the shape's top-left pixel,
// for a shape without cells of its own.
void convert(const Decode& d, std::int16_t* yp, const std::int16_t* cp, const Shape& s, int top = 0,
             int left = 0);

// The writer of a colour layout: if `draw`, the luminance blocks converted
// (or level-shifted and clipped for grey output) and copied into the DIB;
// then the advance.  A frame coded as R, G, B (rgb_colour) has R where the
// luminance is, G and B where Cb and Cr are.
void display(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp, const Shape& s,
             bool draw);

// The advance after each MCU of w x h pixels.
void advance(const Decode& d, Position& at, int w, int h);

} // namespace krv::reference

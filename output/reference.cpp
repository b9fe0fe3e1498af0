#include "output/reference.h"

#include "common/state.h"
#include "output/clip.h"
#include "output/display.h"

namespace krv::reference {
namespace {

int cell_of(std::int16_t sum) {
    const auto v = static_cast<std::int16_t>(sum >> 6);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A sample - 128 level-shifted and clipped, in 16 bits as shift_clip does.
int clipped(std::int16_t s) {
    const auto v = static_cast<std::int16_t>(s + 128);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The luminance block of the shape that holds pixel (r, c).
int block_of(const Shape& s, int r, int c) {
    for (int i = 0; i < s.blocks; ++i)
        if (r >= s.top[i] && r < s.top[i] + s.n && c >= s.left[i] && c < s.left[i] + s.n) return i;
    return 0;
}

// f(entry, cb, cr, dR, dG, dB) for every pixel of the shape: its luminance
// entry (in yp), the chroma samples that cover it (from cp; Cr 64 entries on)
// and its dither cell's three entries.  top, left: the picture's line and
// column of the shape's top-left pixel, for a shape dithered by the place in
// the picture.
template <class F>
void each_pixel(std::int16_t* yp, const std::int16_t* cp, const Shape& s, int top, int left, F f) {
    for (int r = 0; r < s.h; ++r)
        for (int c = 0; c < s.w; ++c) {
            const int i = block_of(s, r, c);
            const int chroma = 8 * (r / s.sy) + c / s.sx;
            const int d = s.cell ? s.cell(r, c) : picture_cell(top + r, left + c);
            f(yp[64 * i + 8 * (r - s.top[i]) + (c - s.left[i])], cp[chroma], cp[chroma + 64],
              s.d[d], s.d[d + s.cells], s.d[d + 2 * s.cells]);
        }
}

// The pixels of the shape coded as R, G and B, in place: palette indices,
// or grey levels for grey output.
void convert_rgb(const Decode& d, std::int16_t* yp, const std::int16_t* cp, const Shape& s, int top,
                 int left) {
    each_pixel(yp, cp, s, top, left,
               [&d](std::int16_t& red, std::int16_t green, std::int16_t blue, std::int16_t dR,
                    std::int16_t dG, std::int16_t dB) {
                   red = d.gray_only ? grey_of_rgb(red, green, blue)
                                     : palette_index_rgb(d, red, green, blue, dR, dG, dB);
               });
}

} // namespace

std::int16_t palette_index(const Decode& d, std::int16_t y, std::int16_t cb, std::int16_t cr,
                           std::int16_t dR, std::int16_t dG, std::int16_t dB) {
    const auto l = static_cast<std::int16_t>((y + 128) * 64);
    const auto r = static_cast<std::int16_t>(dR + 90 * cr + l);
    const auto g = static_cast<std::int16_t>(dG + (-21 * cb - 46 * cr) + l);
    const auto b = static_cast<std::int16_t>(dB + 113 * cb + l);
    return static_cast<std::int16_t>(d.Ridx[cell_of(r)] + d.Gidx[cell_of(g)] + d.Bidx[cell_of(b)]);
}

std::int16_t palette_index_rgb(const Decode& d, std::int16_t r, std::int16_t g, std::int16_t b,
                               std::int16_t dR, std::int16_t dG, std::int16_t dB) {
    auto term = [](std::int16_t v, std::int16_t dither) {
        return cell_of(
            static_cast<std::int16_t>(dither + static_cast<std::int16_t>((v + 128) * 64)));
    };
    return static_cast<std::int16_t>(d.Ridx[term(r, dR)] + d.Gidx[term(g, dG)] +
                                     d.Bidx[term(b, dB)]);
}

std::int16_t grey_of_rgb(std::int16_t r, std::int16_t g, std::int16_t b) {
    return static_cast<std::int16_t>((77 * clipped(r) + 150 * clipped(g) + 29 * clipped(b) + 128) >>
                                     8);
}

void convert(const Decode& d, std::int16_t* yp, const std::int16_t* cp, const Shape& s, int top,
             int left) {
    each_pixel(yp, cp, s, top, left,
               [&d](std::int16_t& y, std::int16_t cb, std::int16_t cr, std::int16_t dR,
                    std::int16_t dG,
                    std::int16_t dB) { y = palette_index(d, y, cb, cr, dR, dG, dB); });
}

void display(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp, const Shape& s,
             bool draw) {
    if (draw) {
        // The MCU's top line in the picture: its bottom line is stored row Y0.
        const int top = d.sH - at.Y0 - s.h;
        if (d.rgb_colour) {
            convert_rgb(d, yp, yp + 64 * s.blocks, s, top, at.X0);
        } else if (d.gray_only) {
            for (int i = 0; i < s.blocks; ++i)
                shift_clip_corner(yp + 64 * i, s.n);
        } else {
            convert(d, yp, yp + 64 * s.blocks, s, top, at.X0);
        }
        // The stored row of a block's bottom line: the MCU's bottom line is
        // stored row Y0, its top line Y0 + h - 1.
        for (int i = 0; i < s.blocks; ++i)
            Display_Y_only_corner(d, lpbits, yp + 64 * i, s.n,
                                  static_cast<std::int16_t>(at.X0 + s.left[i]),
                                  static_cast<std::int16_t>(at.Y0 + s.h - s.n - s.top[i]));
    }
    advance(d, at, s.w, s.h);
}

void advance(const Decode& d, Position& at, int w, int h) {
    at.X0 = static_cast<std::int16_t>(at.X0 + w);
    if (at.X0 >= d.Xmax) {
        at.X0 = 0;
        at.Y0 = static_cast<std::int16_t>(at.Y0 - h);
        if (at.Y0 <= -h) at.Done_disp = 1;
    }
}

} // namespace krv::reference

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
// and its dither cell's three entries.
template <class F> void each_pixel(std::int16_t* yp, const std::int16_t* cp, const Shape& s, F f) {
    // The MCU's top line in the picture: its bottom line is stored row Y0.
    const int top = sH - Y0 - s.h;
    for (int r = 0; r < s.h; ++r)
        for (int c = 0; c < s.w; ++c) {
            const int i = block_of(s, r, c);
            const int chroma = 8 * (r / s.sy) + c / s.sx;
            const int d = s.cell ? s.cell(r, c) : picture_cell(top + r, X0 + c);
            f(yp[64 * i + 8 * (r - s.top[i]) + (c - s.left[i])], cp[chroma], cp[chroma + 64],
              s.d[d], s.d[d + s.cells], s.d[d + 2 * s.cells]);
        }
}

// The pixels of the shape coded as R, G and B, in place: palette indices,
// or grey levels for grey output.
void convert_rgb(std::int16_t* yp, const std::int16_t* cp, const Shape& s) {
    each_pixel(yp, cp, s,
               [](std::int16_t& red, std::int16_t green, std::int16_t blue, std::int16_t dR,
                  std::int16_t dG, std::int16_t dB) {
                   red = gray_only ? grey_of_rgb(red, green, blue)
                                   : palette_index_rgb(red, green, blue, dR, dG, dB);
               });
}

} // namespace

std::int16_t palette_index(std::int16_t y, std::int16_t cb, std::int16_t cr, std::int16_t dR,
                           std::int16_t dG, std::int16_t dB) {
    const auto l = static_cast<std::int16_t>((y + 128) * 64);
    const auto r = static_cast<std::int16_t>(dR + 90 * cr + l);
    const auto g = static_cast<std::int16_t>(dG + (-21 * cb - 46 * cr) + l);
    const auto b = static_cast<std::int16_t>(dB + 113 * cb + l);
    return static_cast<std::int16_t>(Ridx[cell_of(r)] + Gidx[cell_of(g)] + Bidx[cell_of(b)]);
}

std::int16_t palette_index_rgb(std::int16_t r, std::int16_t g, std::int16_t b, std::int16_t dR,
                               std::int16_t dG, std::int16_t dB) {
    auto term = [](std::int16_t v, std::int16_t d) {
        return cell_of(static_cast<std::int16_t>(d + static_cast<std::int16_t>((v + 128) * 64)));
    };
    return static_cast<std::int16_t>(Ridx[term(r, dR)] + Gidx[term(g, dG)] + Bidx[term(b, dB)]);
}

std::int16_t grey_of_rgb(std::int16_t r, std::int16_t g, std::int16_t b) {
    return static_cast<std::int16_t>((77 * clipped(r) + 150 * clipped(g) + 29 * clipped(b) + 128) >>
                                     8);
}

void convert(std::int16_t* yp, const std::int16_t* cp, const Shape& s) {
    each_pixel(yp, cp, s,
               [](std::int16_t& y, std::int16_t cb, std::int16_t cr, std::int16_t dR,
                  std::int16_t dG, std::int16_t dB) { y = palette_index(y, cb, cr, dR, dG, dB); });
}

void display(std::uint8_t* lpbits, std::int16_t* yp, const Shape& s, bool draw) {
    if (draw) {
        if (rgb_colour) {
            convert_rgb(yp, yp + 64 * s.blocks, s);
        } else if (gray_only) {
            for (int i = 0; i < s.blocks; ++i)
                shift_clip_corner(yp + 64 * i, s.n);
        } else {
            convert(yp, yp + 64 * s.blocks, s);
        }
        // The stored row of a block's bottom line: the MCU's bottom line is
        // stored row Y0, its top line Y0 + h - 1.
        for (int i = 0; i < s.blocks; ++i)
            Display_Y_only_corner(lpbits, yp + 64 * i, s.n,
                                  static_cast<std::int16_t>(X0 + s.left[i]),
                                  static_cast<std::int16_t>(Y0 + s.h - s.n - s.top[i]));
    }
    advance(s.w, s.h);
}

void advance(int w, int h) {
    X0 = static_cast<std::int16_t>(X0 + w);
    if (X0 >= Xmax) {
        X0 = 0;
        Y0 = static_cast<std::int16_t>(Y0 - h);
        if (Y0 <= -h) Done_disp = 1;
    }
}

} // namespace krv::reference

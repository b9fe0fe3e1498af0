// The frame header (T.81 B.2.2): the frame's parameters, its layout and MCU
// geometry, the MCU buffer and the output set up for it.
#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "decoder/headers/headers.h"
#include "decoder/segments/segments.h"
#include "output/writers.h"

namespace krv {
namespace {

// The frame's scan bookkeeping starts afresh.  Only 8-bit samples are
// decoded in SOF1 and SOF2 frames: other precisions get the marker message
// of the frame's code.
std::int16_t Begin_frame(Decode& d) {
    d.decided = false;
    d.to_coefficients = false;
    std::memset(d.coded_al, -1, sizeof d.coded_al);
    d.frame_X = d.X;
    d.frame_Y = d.Y;
    if (d.SOFn != 0xC0 && d.P != 8) {
        error_marker(d, d.SOFn);
        return -1;
    }
    return 0;
}

// The layout class from the component count and the block counts.
void Classify_layout(Decode& d) {
    d.video_format = -1;
    d.gray_only = 0;
    if (d.Nf == 1) {
        d.video_format = 0;
        d.gray_only = 1;
    } else if (d.Nf == 3) {
        d.gray_only = d.forced_gray_only;
        if (d.nb[1] == 1 && d.nb[2] == 1) {
            if (d.nb[0] == 4)
                d.video_format = 2;
            else if (d.nb[0] == 2)
                d.video_format = 1;
            else if (d.nb[0] == 1)
                d.video_format = 3;
        }
    }
}

// The block grid, evened where the layout's MCU needs it, and the number of
// MCUs that cover it.
void Block_grid(Decode& d, std::uint8_t Hmin, std::uint8_t Vmin, std::uint8_t Hmax,
                std::uint8_t Vmax) {
    d.n_mcu_H = static_cast<std::uint16_t>((d.X + 7u) / 8u);
    d.n_mcu_V = static_cast<std::uint16_t>((d.Y + 7u) / 8u);
    if (d.video_format == 2) {
        if (d.n_mcu_V & 1) ++d.n_mcu_V;
        if (d.n_mcu_H & 1) ++d.n_mcu_H;
    } else if (d.video_format == 1) {
        if (d.luma_1x2) {
            if (d.n_mcu_V & 1) ++d.n_mcu_V;
        } else if (d.n_mcu_H & 1) {
            ++d.n_mcu_H;
        }
    }
    // The scan of a one-component frame is non-interleaved: its MCU is one
    // block whatever the component's sampling factors (T.81 A.2.2).
    if (d.Nf == 1) Hmin = Vmin = Hmax = Vmax = 1;
    d.n_mcu = static_cast<std::uint32_t>(d.n_mcu_H / Hmax) * (d.n_mcu_V / Vmax) * Hmin * Vmin;
}

} // namespace

namespace {

// The smallest and largest sampling factors of the frame's components.
struct Sampling {
    std::uint8_t Hmin = 255, Vmin = 255, Hmax = 0, Vmax = 0;
};

// Lf, P, Y, X and Nf, then the start of the frame; 0 or -1.
std::int16_t Read_frame_parameters(Decode& d) {
    d.Lf = static_cast<std::uint16_t>(next2bytes(d));
    d.P = nextbyte(d);
    d.Y = static_cast<std::uint16_t>(next2bytes(d));
    d.X = static_cast<std::uint16_t>(next2bytes(d));
    d.Nf = nextbyte(d);
    if (d.screwy) return -1;
    return Begin_frame(d);
}

// Ci, Hi, Vi and Tqi of each component, and the range of the factors.
std::int16_t Read_components(Decode& d, Sampling& s) {
    // The component arrays hold four entries; every layout has one or three.
    if (d.Nf > 4) {
        error_funny_format(d);
        return -1;
    }
    for (int i = 0; i < d.Nf; ++i) {
        d.Ci[i] = nextbyte(d);
        get2nibbles(d, &d.Hi[i], &d.Vi[i]);
        s.Hmin = std::min(s.Hmin, d.Hi[i]);
        s.Vmin = std::min(s.Vmin, d.Vi[i]);
        s.Hmax = std::max(s.Hmax, d.Hi[i]);
        s.Vmax = std::max(s.Vmax, d.Vi[i]);
        d.Tqi[i] = nextbyte(d);
    }
    return d.screwy ? -1 : 0;
}

// Whether the frame describes a picture that can be decoded.
std::int16_t Check_frame(Decode& d) {
    // A frame of no columns (T.81 requires X >= 1) or no lines (a number of
    // lines left to a DNL segment, which is not read) holds no picture.
    bool ok = d.X != 0 && d.Y != 0;
    // A sampling factor of 0 or a table destination outside Q describes no
    // frame that can be decoded.
    for (int i = 0; ok && i < d.Nf; ++i)
        ok = d.Hi[i] != 0 && d.Vi[i] != 0 && d.Tqi[i] <= 3;
    if (ok) return 0;
    error_funny_format(d);
    return -1;
}

// Each component's blocks in an MCU, whether the frame is coded as R, G, B,
// and which components the output shows.
void Component_roles(Decode& d, const Sampling& s) {
    for (int i = 0; i < d.Nf; ++i)
        d.nb[i] = static_cast<std::uint8_t>(((d.Hi[i] / s.Hmin) * d.Vi[i]) / s.Vmin);
    // R, G and B all make the grey level of a pixel.
    d.rgb_colour = d.Nf == 3 &&
                   (d.adobe_transform == 0 || (d.adobe_transform < 0 && !d.jfif_seen &&
                                               d.Ci[0] == 'R' && d.Ci[1] == 'G' && d.Ci[2] == 'B'));
    for (int i = 0; i < d.Nf; ++i)
        d.must_decode[i] = d.forced_gray_only && !d.rgb_colour ? i == 0 : 1;
}

// The layout, its MCU grid and the MCU buffer.
std::int16_t Lay_out_mcus(Decode& d, const Sampling& s) {
    Classify_layout(d);
    if (d.video_format == -1) {
        error_funny_format(d);
        return -1;
    }
    // Two luminance blocks one above the other: shown as such, not side by side.
    d.luma_1x2 = d.video_format == 1 && d.Hi[0] / s.Hmin == 1;
    Block_grid(d, s.Hmin, s.Vmin, s.Hmax, s.Vmax);
    d.nblocks_mcu = 0;
    for (int i = 0; i < d.Nf; ++i)
        d.nblocks_mcu = static_cast<std::int16_t>(d.nblocks_mcu + d.nb[i]);
    d.Out = static_cast<std::int16_t*>(
        realloc(&d.hOut, static_cast<std::uint16_t>(d.nblocks_mcu * 64 * 2)));
    if (d.Out != nullptr) return 0;
    error_mem(d);
    return -1;
}

} // namespace

std::int16_t Interpret_frame_header(Decode& d) {
    Sampling s;
    if (Read_frame_parameters(d) != 0 || Read_components(d, s) != 0 || Check_frame(d) != 0)
        return -1;
    Component_roles(d, s);
    if (Lay_out_mcus(d, s) != 0) return -1;
    // Placed upright where the caller asks and an Exif segment says how.
    d.orient = d.upright_asked && d.exif_orientation != 0 ? d.exif_orientation : 1;
    return Init_graphics(d);
}

} // namespace krv

// Pictures for comparisons: our DIBs and libjpeg-turbo's PNM output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace krvtest {

// A picture as rows from the top, 1 (grey) or 3 (RGB) bytes per pixel.
struct Image {
    int w = 0, h = 0, channels = 0;
    std::vector<std::uint8_t> px;
    const std::uint8_t* at(int x, int y) const {
        return &px[(static_cast<std::size_t>(y) * w + x) * channels];
    }
};

// A DIB made by the decoder: its pixel indices (top row first), and the same
// mapped through its colour table to RGB.
Image dib_indices(win::HGLOBAL h);
Image dib_rgb(win::HGLOBAL h);
// Parses a binary PGM (P5) or PPM (P6) of one byte a sample; empty if the
// bytes are none such.
Image parse_pnm(const std::string& bytes);
// The reference decode: djpeg with the given options, as PNM.
Image djpeg_ref(const std::string& path, const std::string& options);

// Mean over the cell of side n whose top-left corner is (x, y), channel c.
double cell_mean(const Image& im, int x, int y, int n, int c);

} // namespace krvtest

// A band's scan (T.81 G.1.2.2, G.1.2.3) as its kernel reads it: one
// component's blocks in the coefficient buffer, the band and the bit it
// gives.
#pragma once
#include <cstdint>

namespace krv::band {

struct Scan {
    std::int16_t* base;          // the component's first block
    std::uint32_t cols;          // blocks of a row of the component's grid
    std::uint32_t scan_cols;     // blocks of a row of the scan (T.81 A.2.2)
    unsigned stride;             // entries of a block, by its form (decoder/coefficients.h)
    std::uint8_t Ss, Se, Ah, Al; // the band, and the bits of the scan
    std::uint8_t slot;           // the Huffman slot of its AC table
};

} // namespace krv::band

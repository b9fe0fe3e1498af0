// A band's scan (T.81 G.1.2.2, G.1.2.3) as its kernel reads it: one
// component's blocks in the coefficient buffer, the band and the bit it
// gives; a DC scan (G.1.2.1) as its kernel reads it; and the gate through
// which a scan decoded beside others waits for the rows they must finish
// first.
#pragma once
#include <cstdint>

namespace krv::band {

// The Huffman tables of the slots (T.81 C) as the kernels of in-memory
// data read them: the decode's own, or copies of those a queued scan uses
// (null where it uses none); their look-up rows as
// decoder/tables/huffman_fast.h derives them.
struct Slots {
    const std::int16_t* maxcode[8];
    const std::int16_t* mincode[8];
    const std::int16_t* valptr[8];
    const std::uint8_t* huffval[8];
    std::uint16_t huffm[8];
    const std::uint32_t* look_rows[8];
    const std::uint32_t* dc_rows[8];
    const std::uint64_t* ac_rows[4];
    const std::uint32_t* refine_rows[4];
};

struct Scan {
    std::int16_t* base;          // the component's first block
    std::uint32_t cols;          // blocks of a row of the component's grid
    std::uint32_t scan_cols;     // blocks of a row of the scan (T.81 A.2.2)
    unsigned stride;             // entries of a block, by its form (decoder/coefficients.h)
    std::uint8_t Ss, Se, Ah, Al; // the band, and the bits of the scan
    std::uint8_t slot;           // the Huffman slot of its AC table
};

// One component of a DC scan: its blocks, the blocks of one MCU of the
// scan across and down (1 and 1 in a scan of one component), its DC
// table's slot and its frame component.
struct DcPart {
    std::int16_t* base;
    std::uint32_t cols; // blocks of a row of the component's grid
    unsigned stride;    // entries of a block, by its form
    std::uint8_t h, v, slot, fc;
};
struct Dc {
    DcPart part[4];
    std::uint8_t parts;
    std::uint32_t cols;  // MCUs of a row of the scan
    std::uint8_t Ah, Al; // the bits of the scan
};

// Called before the first block of each row of the scan's MCUs that a
// decode of in-memory data takes: every row above it is done, and the call
// returns once the row may be decoded.
//
// Where the bytes come in windows, refill is set: called between blocks
// once the reader's next byte p reaches `near` (null: never), it moves the
// bytes from p on to the window's front and reads on, and gives p, the
// end of the bytes (limit) and `near` anew; false where it could not.
struct Gate {
    void (*at_row)(void* ctx, std::uint32_t row);
    void* ctx;
    bool (*refill)(void* ctx, const std::uint8_t*& p, const std::uint8_t*& limit,
                   const std::uint8_t*& near) = nullptr;
    const std::uint8_t* near = nullptr;
};

} // namespace krv::band

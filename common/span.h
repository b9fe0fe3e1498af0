// Spans: a scan's entropy-coded bytes held in memory with the stuffed zeros
// taken out (T.81 F.1.2.3), decoded apart from the driver's reader, so that
// several threads can each take a part of one scan.  A span holds no marker.
//
// Huffman codes resynchronise: a parse begun at a guessed place (an MCU
// start at the first bit of some byte) soon falls in step with the true
// parse and then stays in it, for the state at an MCU start is only its bit.
// A parse records marks, MCU starts with what it knows there; where a mark of
// one parse has the bit of a mark of another, the two parses agree from
// there on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/kernels.h"

namespace krv::span {

struct Input {
    const std::uint8_t* data; // the span's bytes, unstuffed
    std::size_t size;
    kernels::Writer write; // where a decode puts each MCU
};

// The state at an MCU start.  From a parse: the MCUs and the sums of the DC
// differences of each frame component since the parse began (16 bits, as
// the predictions wrap); made true, the MCU's index in the scan and the
// predictions there.
struct Mark {
    std::uint64_t bit; // from the start of the span's data
    std::uint32_t mcu;
    std::int16_t dc[4];
};

// What a parse keeps of the MCUs it takes, so that a decode of them need
// not take their codes again: from the parse's start, for each block of a
// shown component, its DC difference, then
//   at full size: n | (any AC coefficient was stored) << 8 | (each fits a
//   byte) << 9, then AC coefficients 1 ... n in zig-zag order, a value each
//   or, where they fit, a byte each (two a value, each byte the coefficient
//   plus 128), n the last position taken;
//   at the reduced sizes, whose transforms read only a corner of the block:
//   a mask of the corner's AC coefficients other than 0 (bit i - 1 for the
//   corner's i-th position in zig-zag order) | (any AC coefficient was
//   stored) << 15, then those coefficients in the same order, a byte each
//   or, for one that does not fit a byte, a 0 byte and its two; an MCU's
//   bytes end on a whole value.
// starts[i] is where MCU i's blocks begin in values.  The parse keeps MCUs
// while both arrays have room for another, then only passes over them.
struct Store {
    std::int16_t* values;
    std::size_t capacity;
    std::uint32_t* starts;
    std::uint32_t max_mcus;
    std::uint32_t mcus; // MCUs kept
};

// What a parse records: a mark at its start; at every MCU start while it has
// parsed fewer than head MCUs; at every one whose count is a multiple of
// every; at every one at or past bit tail_from, up to tail of them.  It
// stops there, after max_mcus MCUs, when capacity marks are taken, or where
// the span's bits do not hold the next MCU whole (its end, or a code that
// matches nothing).
struct Plan {
    std::uint64_t start_bit;
    std::uint32_t head;
    std::uint32_t every; // a power of 2
    std::uint64_t tail_from;
    std::uint32_t tail;
    std::uint32_t max_mcus;
    std::uint32_t capacity;
    Store* store = nullptr; // where not null, what it keeps of the MCUs
};

} // namespace krv::span

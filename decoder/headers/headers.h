// The frame and scan headers (T.81 B.2.2, B.2.3) and the marker segments
// between them (B.2.4), read into the decode's frame and scan parameters.
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

// The segment of a marker other than SOFn, SOS, EOI and RSTn.
std::int16_t Interpret_markers(Decode& d, std::uint8_t marker);
// The frame header: its parameters, the layout, the MCU buffer and the
// output (Init_graphics).  Only 8-bit samples are decoded in SOF1 and SOF2
// frames (other precisions get the marker message of the frame's code).
std::int16_t Interpret_frame_header(Decode& d);
// The scan header and the checks of what it selects: for a progressive
// scan the ranges and scan order of T.81 G.1.1.1, for every scan its tables.
std::int16_t Interpret_scan_header(Decode& d);

} // namespace krv

// Frames whose scans go to the coefficient buffer (decoder/progressive/coefficients.h):
// progressive DCT-based frames (SOF2, T.81 Annex G: spectral selection and
// successive approximation, Huffman coding) and sequential frames (SOF0,
// SOF1) whose scans do not carry every component at once (T.81 A.2.2).
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

// After the frame header's P, Y, X and Nf have been read: only 8-bit samples
// are decoded in SOF1 and SOF2 frames (other precisions get the marker
// message of the frame's code).  Starts the frame's scan bookkeeping.
std::int16_t Begin_frame_process(Decode& d);
// The checks of a progressive scan header, after its Ss, Se, Ah and Al have
// been read: the ranges and scan order T.81 G.1.1.1 allows and the tables
// the scan uses.  0, or -1 after error_funny_scan.
std::int16_t Check_progressive_scan(Decode& d);
// Whether the scan whose header has just been read goes to the coefficient
// buffer; decided for the whole frame at its first scan.
bool Scan_to_coefficients(Decode& d);
// Decodes such a scan, its restart intervals checked as an interleaved
// scan's are.  0, or -1 after an error.
std::int16_t Decode_coefficient_scan(Decode& d);
// At EOI: the picture from the buffer, if the frame has one.
void Finish_coefficient_frame(Decode& d);
// After the image, whatever its outcome: nothing of the frame is left.
void End_frame_process(Decode& d);

} // namespace krv

// The marker segments between frames and scans (T.81 B.2.4), each to the
// room that reads it.
#include "common/error.h"
#include "decoder/headers/headers.h"
#include "decoder/segments/segments.h"
#include "decoder/tables/tables.h"

namespace krv {

std::int16_t Interpret_markers(Decode& d, std::uint8_t marker) {
    if (marker >= 0xE0 && marker <= 0xEF) return Application_data(d, marker & 0x0F);
    switch (marker) {
    case 0xC4:
        return Define_Huffman_Table(d);
    case 0xCC:
        return 0; // DAC: arithmetic-coding conditioning, not used
    case 0xDB:
        return Define_Quantisation_Table(d);
    case 0xDD:
        return Define_restart(d);
    case 0xFE:
        return Read_comments(d);
    default:
        error_marker(d, marker);
        return -1;
    }
}

} // namespace krv

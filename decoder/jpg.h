// The decoder's entry: what a caller owns, and the decode of a file into a
// DIB (decoder/driver/ holds the driver behind it).
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

// What a decode tells its caller besides the DIB: its flag and message (0
// after a decode that made a DIB, which leaves the message of the last
// failure as it stands), and the picture as the frame set it up.
struct Outcome {
    std::int16_t screwy = 0;
    char screwy_msg[80] = {};
    std::uint16_t X = 0, Y = 0; // the output's size
    std::int8_t video_format = -1;
    std::int8_t luma_1x2 = 0;
    std::int8_t half_size = 0;
    std::int8_t orient = 1; // the orientation the picture was placed in
    std::int16_t sW = 0, sH = 0;
    std::uint32_t n_mcu = 0;
};

// What a caller of the decoder owns: the tables that persist from one file to
// the next, the options of its decodes and the outcome of the last one.  One
// Decoder decodes one file at a time; two Decoders may decode at once.
struct Decoder {
    Tables tables;
    Options options;
    Outcome last;
    const char* message() const { return last.screwy_msg; }
};

// Decodes the file s into a new DIB.  gray non-zero: grey output; half: 1 half
// size, 0 full size, negative: chosen from the picture size; 2 a quarter and
// 3 an eighth, from the reduced transforms (each side divided and rounded
// down, a side shorter than the divisor one pixel).  upright non-zero: the
// picture placed as an Exif orientation of the file says (turned or
// mirrored; a broken Exif segment is passed over), else as stored.  Returns
// the DIB handle, which the caller then owns, or 0 with the message in
// decoder.message(); the outcome's X and Y give the size as shown.
win::HGLOBAL djpeg(Decoder& decoder, const char* s, std::int8_t gray, std::int8_t half,
                   std::int8_t upright = 0);
// The same with the decode d, whose state the caller may then read.
win::HGLOBAL Decode_file(Decode& d, const char* s, std::int8_t gray, std::int8_t half,
                         std::int8_t upright = 0);

// Chooses the kernel set and the thread count of the process from
// WKRV_KERNELS and WKRV_THREADS (decodes choose them at their first use
// otherwise); a value that cannot be followed is said on standard error and
// the automatic choice taken.
void Choose_kernels();

} // namespace krv

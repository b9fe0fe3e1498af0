// The decoder entry and its driver (T.81 Annex E), the buffer wrapper and the
// marker segments.
#pragma once
#include <cstdint>

#include "common/kernels.h"
#include "common/state.h"
#include "decoder/pipeline.h"
#include "decoder/span.h"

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

std::int16_t Decode_image(Decode& d);
std::int16_t Decode_frame(Decode& d);
std::int16_t Decode_scan(Decode& d);
// The restart intervals of the scan whose header has been read, each MCU
// decoded into the buffer the sink gives and handed to it; from the start of
// the scan, or from where a decode across threads left it.
std::int16_t Decode_scan_intervals(Decode& d, McuSink& sink, const ScanResume& from = {});
// One interval from its start, or from the MCU and predictions of mid, the
// reader already there.
std::int16_t Decode_restart_interval(Decode& d, McuSink& sink, const ScanResume* mid = nullptr);
// The MCU in output pixels, as the writers advance by it.
void Mcu_extent(const Decode& d, int& w, int& h);
// The marker before restart interval i (i > 0): RST(i - 1) mod 8, or the
// error; 0 or -1.
std::int16_t Restart_marker(Decode& d, std::uint32_t i);
// One MCU at zz through kernel set k: each block to samples, or to
// coefficients with its AC flag in ac[] where ac is not null.
void Decode_MCU(Decode& d, const kernels::Table& k, std::uint8_t* ac);
void Reset_decoder(Decode& d);
// The writer in kernel set k of the frame's layout and size, that every MCU
// of the frame goes to; null for a layout without one.
kernels::Writer frame_writer(const Decode& d, const kernels::Table& k);

// Obtains or resizes the zero-filled buffer behind *hloc and returns it locked;
// null when memory is exhausted or size is 0.
void* realloc(BufHandle* hloc, std::uint16_t size);

std::int16_t Interpret_markers(Decode& d, std::uint8_t marker);
std::int16_t Define_Quantisation_Table(Decode& d);
std::int16_t Define_Huffman_Table(Decode& d);
std::int16_t Build_Huffman_Table(Decode& d, std::int16_t n, std::int16_t m);
std::int16_t Define_restart(Decode& d);
std::int16_t Read_comments(Decode& d);
std::int16_t Application_data(Decode& d, std::uint8_t n);
void Get_DNL(Decode& d);
std::int16_t Interpret_frame_header(Decode& d);
std::int16_t Interpret_scan_header(Decode& d);

} // namespace krv

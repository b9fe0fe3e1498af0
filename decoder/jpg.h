// The decoder entry and its driver (T.81 Annex E), the buffer wrapper and the
// marker segments.
#pragma once
#include <cstdint>

#include "common/kernels.h"
#include "common/state.h"
#include "decoder/pipeline.h"
#include "decoder/span.h"

namespace krv {

// Decodes the file s into a new DIB.  gray non-zero: grey output; half: 1 half
// size, 0 full size, negative: chosen from the picture size; 2 a quarter and
// 3 an eighth, from the reduced transforms (each side divided and rounded
// down, a side shorter than the divisor one pixel).  upright non-zero: the
// picture placed as an Exif orientation of the file says (turned or
// mirrored; a broken Exif segment is passed over), else as stored.  Returns
// the DIB handle, which the caller then owns, or 0 with the message in
// screwy_msg; X and Y then hold the size as shown.
win::HGLOBAL djpeg(const char* s, std::int8_t gray, std::int8_t half, std::int8_t upright = 0);

// Chooses the kernel set and the thread count from WKRV_KERNELS and
// WKRV_THREADS (decodes choose them at their first use otherwise); a value
// that cannot be followed is said on standard error and the automatic
// choice taken.
void Choose_kernels();

std::int16_t Decode_image();
std::int16_t Decode_frame();
std::int16_t Decode_scan();
// The restart intervals of the scan whose header has been read, each MCU
// decoded into the buffer the sink gives and handed to it; from the start of
// the scan, or from where a decode across threads left it.
std::int16_t Decode_scan_intervals(McuSink& sink, const ScanResume& from = {});
// One interval from its start, or from the MCU and predictions of mid, the
// reader already there.
std::int16_t Decode_restart_interval(McuSink& sink, const ScanResume* mid = nullptr);
// The MCU in output pixels, as the writers advance by it.
void Mcu_extent(int& w, int& h);
// The marker before restart interval i (i > 0): RST(i - 1) mod 8, or the
// error; 0 or -1.
std::int16_t Restart_marker(std::uint32_t i);
// One MCU at zz through kernel set k: each block to samples, or to
// coefficients with its AC flag in ac[] where ac is not null.
void Decode_MCU(const kernels::Table& k, std::uint8_t* ac);
void Reset_decoder();
// The writer in kernel set k of the frame's layout and size, that every MCU
// of the frame goes to; null for a layout without one.
kernels::Writer frame_writer(const kernels::Table& k);

// Obtains or resizes the zero-filled buffer behind *hloc and returns it locked;
// null when memory is exhausted or size is 0.
void* realloc(BufHandle* hloc, std::uint16_t size);

std::int16_t Interpret_markers(std::uint8_t marker);
std::int16_t Define_Quantisation_Table();
std::int16_t Define_Huffman_Table();
std::int16_t Build_Huffman_Table(std::int16_t n, std::int16_t m);
std::int16_t Define_restart();
std::int16_t Read_comments();
std::int16_t Application_data(std::uint8_t n);
void Get_DNL();
std::int16_t Interpret_frame_header();
std::int16_t Interpret_scan_header();

} // namespace krv

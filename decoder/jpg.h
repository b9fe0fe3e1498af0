// The decoder entry and its driver (T.81 Annex E), the buffer wrapper and the
// marker segments.
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

// Decodes the file s into a new DIB.  gray non-zero: grey output; half: 1 half
// size, 0 full size, negative: chosen from the picture size.  Returns the DIB
// handle, which the caller then owns, or 0 with the message in screwy_msg.
win::HGLOBAL djpeg(const char* s, std::int8_t gray, std::int8_t half);

std::int16_t Decode_image();
std::int16_t Decode_frame();
std::int16_t Decode_scan();
std::int16_t Decode_restart_interval();
void Decode_MCU();
void Reset_decoder();
// The writer of the layout and size that every MCU of the frame goes to;
// null for a layout without one.
using Writer = void (*)(std::uint8_t*, std::int16_t*);
Writer writer_for(std::int8_t format, std::int8_t half);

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
void Decode_Block(std::uint8_t i, std::uint8_t j);

} // namespace krv

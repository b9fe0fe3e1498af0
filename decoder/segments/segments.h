// Marker segments and the bytes they are read from (T.81 B.1, B.2.4): the
// marker search and the byte readers over the input buffer, the buffers that
// segments fill, the segments that define nothing kept beyond the image, and
// the restart markers between intervals.
#pragma once
#include <cstdint>

#include "common/state.h"

namespace krv {

// Obtains or resizes the zero-filled buffer behind *hloc and returns it locked;
// null when memory is exhausted or size is 0.
void* realloc(BufHandle* hloc, std::uint16_t size);

// The next marker's code (after any fill bytes), or 0 at the end of the file.
std::uint8_t getFF(Decode& d);
std::uint8_t nextbyte(Decode& d);
void get2nibbles(Decode& d, std::uint8_t* a, std::uint8_t* b);
std::int16_t next2bytes(Decode& d);

std::int16_t Define_restart(Decode& d);
std::int16_t Read_comments(Decode& d);
std::int16_t Application_data(Decode& d, std::uint8_t n);
// A DNL segment met inside a scan's data: passed over.
void Get_DNL(Decode& d);
// A DNL segment behind a scan: 0 where its line count is the frame's
// height, otherwise -1 after the marker's message.
std::int16_t Interpret_number_of_lines(Decode& d);
// The marker before restart interval i (i > 0): RST(i - 1) mod 8, or the
// error; 0 or -1.
std::int16_t Restart_marker(Decode& d, std::uint32_t i);

} // namespace krv

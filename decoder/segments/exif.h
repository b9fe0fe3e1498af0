// The orientation in an APP1 segment's Exif data: the TIFF structure after
// "Exif\0\0", its byte order ("II" little-endian, "MM" big-endian), the
// first image file directory (IFD0) and in it tag 0x0112, one SHORT of 1 to
// 8 (1: as stored; 2 mirrored; 3 turned a half turn; 4 mirrored top to
// bottom; 5 to 8 the four with rows and columns exchanged, 6 needing a
// quarter turn clockwise and 8 one anticlockwise to be upright).  Anything
// else in the segment is passed over.  A segment that is not sound (too
// short, an offset outside it, a count the segment cannot hold, a value out
// of range) gives no orientation, never a failure.
#pragma once
#include <cstddef>
#include <cstdint>

namespace krv::exif {

// The orientation of the n bytes at d, the segment's data after its length
// field; 0 where it gives none.  Every read is within the n bytes.
int orientation(const std::uint8_t* d, std::size_t n);

} // namespace krv::exif

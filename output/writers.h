// Output set-up and the writers that place each decoded MCU into the DIB.
#pragma once
#include <cstdint>

#include "common/kernels.h"

namespace krv {

struct Decode;
struct Position;

// Per frame: size decision, output position, DIB creation and colour tables.
// 0 when the DIB exists, -1 after error_mem.
std::int16_t Init_graphics(Decode& d);

// The reference writers, pixel by pixel: place the MCU held in yp (Out) at
// X0, Y0 of the DIB whose stored row 0 starts at lpbits, advance the position
// and set Done_disp after the last MCU row.
void Display_Y(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_Y_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV422(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV422_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV411(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV411_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV444(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV444_4x4(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
// At a quarter (2x2 corners) and an eighth (the DC value alone), every
// layout dithered with the 8 x 8 matrix laid over the whole picture: an
// MCU of 2 x 2 or 1 x 1 pixels is too small to carry a pattern of its own.
void Display_Y_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_Y_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV422_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV422_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV411_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV411_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV444_2x2(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);
void Display_YUV444_1x1(const Decode& d, Position& at, std::uint8_t* lpbits, std::int16_t* yp);

// Layout 2 region converters, in place: 16 x 8 pixels (two luminance blocks
// side by side, the right one 64 entries after yp), or at half size 8 x 4
// (their 4x4 corners).  cp: the Cb entry that covers the region's top-left
// pixel; Cr is 64 entries further on.
void Do_16x8(const Decode& d, std::int16_t* yp, const std::int16_t* cp);
void Do_16x8_4x4(const Decode& d, std::int16_t* yp, const std::int16_t* cp);

// The writers of each kernel set, [half_size][video_format]: the reference
// writers above, and (in the sources built for it) those of a fast set.
namespace reference {
extern const kernels::Writer writers[4][4];
}
#ifdef KRV_SET
namespace KRV_SET {
extern const kernels::Writer writers[4][4];
}
#endif

// The writer in kernel set k of the frame's layout and size, that every MCU
// of the frame goes to; null for a layout without one.
kernels::Writer frame_writer(const Decode& d, const kernels::Table& k);
// The MCU in output pixels, as the writers advance by it.
void Mcu_extent(const Decode& d, int& w, int& h);

} // namespace krv

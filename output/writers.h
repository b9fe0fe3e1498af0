// Output set-up and the writers that place each decoded MCU into the DIB.
#pragma once
#include <cstdint>

namespace krv {

// Per frame: size decision, output position, DIB creation and colour tables.
// 0 when the DIB exists, -1 after error_mem.
std::int16_t Init_graphics();

// Writers: place the MCU held in yp (Out) at X0, Y0 of the DIB whose stored
// row 0 starts at lpdib, advance the position and set Done_disp after the last
// MCU row.
void Display_Y(std::uint8_t* lpdib, std::int16_t* yp);
void Display_Y_4x4(std::uint8_t* lpdib, std::int16_t* yp);
void Display_YUV422(std::uint8_t* lpdib, std::int16_t* yp);
void Display_YUV422_4x4(std::uint8_t* lpdib, std::int16_t* yp);
void Display_YUV411(std::uint8_t* lpdib, std::int16_t* yp);
void Display_YUV411_4x4(std::uint8_t* lpdib, std::int16_t* yp);
void Display_YUV444(std::uint8_t* lpdib, std::int16_t* yp);
void Display_YUV444_4x4(std::uint8_t* lpdib, std::int16_t* yp);

} // namespace krv

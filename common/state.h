// Decoder-wide state.  The decoder is a single-instance component: what it
// knows about the file being decoded lives in these variables of static
// storage duration, shared by the decoder, the inverse DCT and the output
// writers.  The names are T.81's symbols where T.81 has one.  Nothing clears
// them between images: tables defined by one file stay in force for the next.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/types.h"

namespace krv {

// A buffer handle: the handle through which a resizable, zero-filled block is
// obtained and resized with krv::realloc (decoder/jpg.h).
using BufHandle = win::HLOCAL;

// Frame parameters (SOF0 header).
extern std::uint16_t Lf;
extern std::uint8_t P;
extern std::uint16_t Y; // lines; the height of the output once the frame is set up
extern std::uint16_t X; // samples per line; the output width once set up
extern std::uint8_t Nf;
extern std::uint8_t Ci[4], Hi[4], Vi[4], Tqi[4];

// Layout and MCU geometry.
extern std::int8_t video_format; // 0 grey, 1 "422", 2 "411", 3 "444", -1 none
extern std::int8_t gray_only;
// Layout 1 whose luminance is sampled 1x2 (two blocks one above the other), as
// a 2x1 file turned by a quarter turn has it: its MCU is 8 wide and 16 high.
extern std::int8_t luma_1x2;
// Three components coded as R, G and B rather than Y, Cb and Cr (an Adobe
// APP14 segment with transform 0, or the component identifiers 'R', 'G',
// 'B' without a JFIF APP0 segment); the layout names their block counts as
// for YCbCr.
extern std::int8_t rgb_colour;
extern std::uint8_t nb[4];
extern std::int16_t nblocks_mcu;
extern std::int8_t must_decode[4];
extern std::uint16_t n_mcu_H, n_mcu_V;
// MCUs of the frame.  Counted wider than 16 bits so that pictures of 65536
// MCUs or more (a 6000x4000 4:4:4 photo has 375 000) decode completely.
extern std::uint32_t n_mcu;
extern std::int16_t* Out;
extern BufHandle hOut;

// Scan parameters (SOS header).
extern std::uint16_t Ls;
extern std::uint8_t Ns;
extern std::uint8_t Cs[4], s2f[4], Td[4], Ta[4];
extern std::uint8_t Ss, Se, Ah, Al;

// Tables and segment fields; they persist across images.
extern std::uint16_t Q[4][64];
extern std::uint16_t Lq;
extern std::uint8_t Pq, Tq;
extern const std::uint8_t zag_zig[64];
extern std::int16_t maxcode[8][16], mincode[8][16], valptr[8][16];
extern std::uint8_t* huffval[8];
extern std::uint16_t huffm[8]; // number of values in each slot's value block
extern std::uint16_t* huffsize[8];
extern std::uint16_t* huffcode[8];
extern BufHandle hhv[8], hhs[8], hhc[8];
extern std::uint16_t Li[16];
extern std::uint8_t Th;
extern std::uint16_t Lh;
extern std::int16_t* maxc;
extern std::int16_t* minc;
extern std::int16_t* valp;
extern std::uint8_t* huffv;
extern std::uint16_t huffvn; // values behind huffv: a decoded index must stay below it
extern std::int16_t Ri;      // restart interval in MCUs, 0 = none
extern std::int16_t Lr;
extern std::uint16_t Lc;
extern char* Cmi;
extern BufHandle hCmi;
extern std::uint16_t Lp;

// Entropy-decoding state.
extern std::int16_t pred[4];
extern std::int16_t* zz;
extern std::uint8_t IM;

// Output.
extern std::int8_t forced_gray_only;
// 0 full size, 1 half size, 2 a quarter, 3 an eighth (each side divided by
// 2 to the power half_size); negative, until the output set-up resolves it:
// half size for a large picture.
extern std::int8_t half_size;
// The orientation of the picture that an Exif APP1 segment of the image gives
// (1 ... 8), 0 where none does; and the one the output is placed in (1 as
// stored, the Exif value where the caller asks for the picture upright).
// The writers keep working in the picture as stored (sW, sH, Xsize, X0, Y0);
// only the placement of their pixels in the DIB follows the orientation.
extern std::int8_t exif_orientation;
extern std::int8_t orient;
extern win::HGLOBAL hdib;
extern std::uint8_t* lpdib;
// The writers' position, each thread's own: the threads of a decode across
// cores each write their MCU rows from a position of their own.
extern constinit thread_local std::int16_t X0, Y0;
extern constinit thread_local std::int8_t Done_disp;
extern std::int16_t sW, sH, Xsize, Xmax, Ymax;
extern std::int16_t Ridx[256], Gidx[256], Bidx[256];

// Input.
extern std::FILE* IFile;
extern std::uint8_t* IBuff;
extern std::uint8_t* IP;
extern std::uint8_t* IEnd;
extern BufHandle hIBuff;

// Errors.
extern std::int16_t screwy;
extern char screwy_msg[80];
extern const char* file_name; // the name that djpeg opened, quoted in messages

} // namespace krv

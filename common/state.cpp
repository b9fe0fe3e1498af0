/*
 * Holds the decoding state as namespace-level variables, through which the stages pass headers,
 * tables, input and output to one another. The bit reader works on them directly: use_table points
 * maxc, minc, valp and huffv at one slot's rows, and decode then takes bits at IP. A slot must
 * therefore be made current before decode runs, as these pointers start null.
 */
#include "common/state.h"

namespace krv {

std::uint16_t Lf;
std::uint8_t P;
std::uint16_t Y;
std::uint16_t X;
std::uint8_t Nf;
std::uint8_t Ci[4], Hi[4], Vi[4], Tqi[4];

std::int8_t video_format;
std::int8_t gray_only;
std::int8_t luma_1x2;
std::int8_t rgb_colour;
std::uint8_t nb[4];
std::int16_t nblocks_mcu;
std::int8_t must_decode[4];
std::uint16_t n_mcu_H, n_mcu_V;
std::uint32_t n_mcu;
std::int16_t* Out;
BufHandle hOut;

std::uint16_t Ls;
std::uint8_t Ns;
std::uint8_t Cs[4], s2f[4], Td[4], Ta[4];
std::uint8_t Ss, Se, Ah, Al;

std::uint16_t Q[4][64];
std::uint16_t Lq;
std::uint8_t Pq, Tq;

// T.81 Figure A.6: zag_zig[k] is the natural index of zig-zag position k.
const std::uint8_t zag_zig[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// A maxcode entry of -1 marks a code length without codes; other entries are compared as unsigned
// 16-bit values.
std::int16_t maxcode[8][16], mincode[8][16], valptr[8][16];
std::uint8_t* huffval[8];
std::uint16_t huffm[8];
std::uint16_t* huffsize[8];
std::uint16_t* huffcode[8];
BufHandle hhv[8], hhs[8], hhc[8];
std::uint16_t Li[16];
std::uint8_t Th;
std::uint16_t Lh;
std::int16_t* maxc;
std::int16_t* minc;
std::int16_t* valp;
std::uint8_t* huffv;
std::uint16_t huffvn;
std::int16_t Ri;
std::int16_t Lr;
std::uint16_t Lc;
char* Cmi;
BufHandle hCmi;
std::uint16_t Lp;

std::int16_t pred[4];
std::int16_t* zz;
// Mask of the next bit in the byte at IP: it runs from 0x80 down to 0x01, and 0 makes the next
// read enter another byte.
std::uint8_t IM;

std::int8_t forced_gray_only;
std::int8_t half_size;
std::int8_t exif_orientation;
std::int8_t orient = 1;
win::HGLOBAL hdib;
std::uint8_t* lpdib;
constinit thread_local std::int16_t X0 = 0, Y0 = 0;
constinit thread_local std::int8_t Done_disp = 0;
std::int16_t sW, sH, Xsize, Xmax, Ymax;
std::int16_t Ridx[256], Gidx[256], Bidx[256];

std::FILE* IFile;
std::uint8_t* IBuff;
std::uint8_t* IP;
// One past the last loaded byte; IP reaching it triggers a refill.
std::uint8_t* IEnd;
BufHandle hIBuff;

std::int16_t screwy;
char screwy_msg[80];
const char* file_name = "";

} // namespace krv

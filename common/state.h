// The decoder's state, in two objects.  Tables holds what persists from one
// file to the next: the quantisation tables and the Huffman slots, which a
// file may leave to the tables an earlier file defined.  Decode holds
// everything about one decode: the frame, the scan, the entropy decoder, the
// output, the input buffer and the message.  Every stage takes the Decode
// it works on by reference; nothing of a decode lives outside it, so two
// decodes (with tables of their own) may run at once on two threads.  The
// names are T.81's symbols where T.81 has one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/bit_register.h"
#include "common/kernels.h"
#include "platform/types.h"

namespace krv {

struct Decode;

// A buffer handle: the handle through which a resizable, zero-filled block is
// obtained and resized with krv::realloc (decoder/segments/segments.h).
using BufHandle = win::HLOCAL;

// T.81 Figure A.6: zag_zig[k] is the natural index of zig-zag position k.
inline constexpr std::uint8_t zag_zig[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace fast {
// Codes of up to kLook bits are found with one look-up of the next kLook
// bits; longer ones walk the T.81 rows (maxcode, mincode, valptr) from
// length kLook + 1 on, in the register.
constexpr int kLook = 11;
// Whole coefficients (code and value bits) of up to kFast bits come from
// one look-up of the next kFast bits.
constexpr int kFast = 10;
// The symbols of a block whose coefficients are not wanted are passed over
// from one look-up of the next kSkip bits: as many as lie whole in them.
constexpr int kSkip = 11;
} // namespace fast

// Where the table of each Huffman slot came from.  A slot defined by a
// segment stays defined across images; the example tables of T.81 Annex K
// stand in only for images without a DHT segment.
enum class HuffSource : std::uint8_t { none, segment, example };

// The tables, which persist across images: a destination counts as defined
// once any DQT or DHT segment decoded with these tables has filled it.
struct Tables {
    Tables();
    ~Tables();
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;

    std::uint16_t Q[4][64] = {};
    bool q_defined[4] = {};
    std::int16_t maxcode[8][16] = {}, mincode[8][16] = {}, valptr[8][16] = {};
    std::uint8_t* huffval[8] = {};
    std::uint16_t huffm[8] = {}; // number of values in each slot's value block
    // The values whose code lengths and codes each slot's huffsize and
    // huffcode hold: huffm once its table is built, 0 while it is not.
    std::uint16_t huffn[8] = {};
    std::uint16_t* huffsize[8] = {};
    std::uint16_t* huffcode[8] = {};
    BufHandle hhv[8] = {}, hhs[8] = {}, hhc[8] = {};
    HuffSource huff_source[8] = {};
    // The look-up rows of the fast Huffman path (decoder/tables/huffman_fast.h),
    // derived from each slot when it is defined.
    std::uint32_t look_rows[8][1 << fast::kLook] = {};
    std::uint32_t dc_rows[8][1 << fast::kFast] = {};
    std::uint64_t ac_rows[4][1 << fast::kFast];
    std::uint32_t skip_rows[4][1 << fast::kSkip] = {};
    std::uint32_t refine_rows[4][1 << fast::kLook] = {};
};

// The writers' position: each thread that writes MCUs into the DIB writes
// them from a position of its own.
struct Position {
    std::int16_t X0 = 0, Y0 = 0;
    std::int8_t Done_disp = 0; // set after the last MCU row of the picture
};

// Where the writers put pixel (x, y) of the picture as stored (column x,
// line y from the top): the byte origin + x * dx + y * dy from the DIB's
// first stored row (dib/turn.h).
struct DibTurn {
    std::ptrdiff_t origin = 0, dx = 1, dy = 0;
};

// Told on the calling thread, while a scan is decoded through the windows,
// each time more rows of the DIB are final: every stored row from first_row
// up (the picture's top rows: the DIB is stored bottom-up).  Meanwhile no
// thread writes the DIB, and none has written it below the MCU row just
// under first_row, but where the decode goes on to write it anew.  A caller
// may write the final rows of dib out meanwhile.  Told once more, with
// first_row -1, before a decode that fails gives dib back: from its return
// on, nothing may read dib.
using RowsFinal = void (*)(void* ctx, win::HGLOBAL dib, std::int32_t first_row);

namespace span {
// The bytes a window of a scan decoded across threads reads at most.
constexpr std::size_t kWindowBytes = std::size_t{1} << 19;
} // namespace span

// How a decode runs; the defaults are the process's choices (common/kernels.h,
// decoder/parallel/pipeline.h).
struct Options {
    const kernels::Table* kernels = nullptr; // null: the set the process chose
    int threads = 0;                         // 0: the count the process chose
    RowsFinal rows_final = nullptr;
    void* rows_ctx = nullptr;
    // The bytes of the window through which a task of a progressive scan
    // decoded beside the driver reads its bytes (tests make it smaller).
    std::size_t scan_window = std::size_t{128} << 10;
    // For tests: the bytes a window reads at most, and the MCU from which
    // the driver's reader takes a scan up at the latest.
    std::size_t window_bytes = span::kWindowBytes;
    std::uint32_t last_mcu = ~0u;
    // For tests: told after each scan that went to the coefficient buffer
    // without an error, with the decode as the scan left it.
    void (*scan_done)(void* ctx, const Decode& d) = nullptr;
    void* scan_ctx = nullptr;
};

namespace coef {
class Scan_queue;
// A block at full size: 64 quantised coefficients in zig-zag order, as the
// scans code them.  At half size the picture needs only the 16 of the 4x4
// low-frequency corner, and the scans only whether each of the others is
// non-zero: a compact block holds the corner's coefficients (in zig-zag
// order) and then a mask of the non-zero positions, 40 bytes.
// A component the writers do not read (the colour of grey output) needs
// only what its refinement scans read: the mask alone, 8 bytes.
constexpr unsigned kFullBlock = 64;    // entries of a block at full size
constexpr unsigned kCompactBlock = 20; // 16 coefficients and the 64-bit mask
constexpr unsigned kMaskEntry = 16;    // where the mask starts
constexpr unsigned kMaskBlock = 4;     // the mask alone

// One component's blocks: a grid that covers every MCU of the frame.
struct Grid {
    std::uint32_t cols = 0, rows = 0;           // the whole MCU grid, in blocks
    std::uint32_t scan_cols = 0, scan_rows = 0; // T.81 A.2.2: one-component scans
    std::uint8_t h = 0, v = 0;                  // blocks of one MCU, across and down
    unsigned stride = kFullBlock;               // entries of one block
    std::int16_t* base = nullptr;
    // In a progressive frame, the DC values of the blocks the writers read,
    // one entry a block in the grid's order (null: the blocks hold them).
    // The DC scans, which read and write only these, then pass over a
    // fiftieth of the memory that the blocks take.
    std::int16_t* dc = nullptr;
    std::int16_t* block(std::uint32_t col, std::uint32_t row) const {
        return base + stride * (static_cast<std::size_t>(row) * cols + col);
    }
    // Where the DC values are read and written, each the first entry of
    // dc_stride(): apart where the grid has them, otherwise in the blocks.
    std::int16_t* dc_base() const { return dc != nullptr ? dc : base; }
    unsigned dc_stride() const { return dc != nullptr ? 1 : stride; }
    std::int16_t* dc_at(std::uint32_t col, std::uint32_t row) const {
        return dc_base() + dc_stride() * (static_cast<std::size_t>(row) * cols + col);
    }
};
} // namespace coef

struct Decode {
    Decode(Tables& t, const Options& o);
    Decode(const Decode&) = delete;
    Decode& operator=(const Decode&) = delete;

    Tables& tables;
    const Options options;
    const kernels::Table& k; // the kernel set of this decode
    const int threads;       // the threads it may use; 1: the calling thread alone

    // Frame parameters (SOF0 header).
    std::uint16_t Lf = 0;
    std::uint8_t P = 0;
    std::uint16_t Y = 0; // lines; the height of the output once the frame is set up
    std::uint16_t X = 0; // samples per line; the output width once set up
    std::uint8_t Nf = 0;
    std::uint8_t Ci[4] = {}, Hi[4] = {}, Vi[4] = {}, Tqi[4] = {};
    // The start-of-frame code of the frame being decoded: 0xC0 baseline,
    // 0xC1 extended sequential, 0xC2 progressive.
    std::uint8_t SOFn = 0xC0;

    // Layout and MCU geometry.
    std::int8_t video_format = 0; // 0 grey, 1 "422", 2 "411", 3 "444", -1 none
    std::int8_t gray_only = 0;
    // Layout 1 whose luminance is sampled 1x2 (two blocks one above the
    // other), as a 2x1 file turned by a quarter turn has it: its MCU is 8
    // wide and 16 high.
    std::int8_t luma_1x2 = 0;
    // Three components coded as R, G and B rather than Y, Cb and Cr (an Adobe
    // APP14 segment with transform 0, or the component identifiers 'R', 'G',
    // 'B' without a JFIF APP0 segment); the layout names their block counts
    // as for YCbCr.
    std::int8_t rgb_colour = 0;
    std::uint8_t nb[4] = {};
    std::int16_t nblocks_mcu = 0;
    std::int8_t must_decode[4] = {};
    std::uint16_t n_mcu_H = 0, n_mcu_V = 0;
    // MCUs of the frame.  Counted wider than 16 bits so that pictures of
    // 65536 MCUs or more (a 6000x4000 4:4:4 photo has 375 000) decode
    // completely.
    std::uint32_t n_mcu = 0;
    std::int16_t* Out = nullptr;
    BufHandle hOut = 0;

    // Scan parameters (SOS header).
    std::uint16_t Ls = 0;
    std::uint8_t Ns = 0;
    std::uint8_t Cs[4] = {}, s2f[4] = {}, Td[4] = {}, Ta[4] = {};
    std::uint8_t Ss = 0, Se = 0, Ah = 0, Al = 0;

    // Segment fields.
    std::uint16_t Lq = 0;
    std::uint8_t Pq = 0, Tq = 0;
    std::uint16_t Li[16] = {};
    std::uint8_t Th = 0;
    std::uint16_t Lh = 0;
    std::int16_t Ri = 0; // restart interval in MCUs, 0 = none
    std::int16_t Lr = 0;
    std::uint16_t Lc = 0;
    char* Cmi = nullptr;
    BufHandle hCmi = 0;
    std::uint16_t Lp = 0;

    // What the image has shown so far.
    bool frame_seen = false;  // a frame has been set up in this image
    bool scan_seen = false;   // a scan of the current frame has been decoded
    bool scan_to_end = false; // the last scan reached its last restart interval
    bool dht_seen = false;    // a Huffman table has been defined in this image
    bool jfif_seen = false;   // a JFIF APP0 segment came in this image
    int adobe_transform = -1; // the transform of an Adobe APP14 segment, -1 for none

    // Entropy-decoding state.
    std::int16_t pred[4] = {};
    std::int16_t* zz = nullptr;
    std::uint8_t IM = 0;
    // The current table of decode (decoder/entropy/bits.h).
    std::int16_t* maxc = nullptr;
    std::int16_t* minc = nullptr;
    std::int16_t* valp = nullptr;
    std::uint8_t* huffv = nullptr;
    std::uint16_t huffvn = 0;       // values behind huffv: a decoded index must stay below it
    int current_slot = -1;          // the slot use_table made current, or -1
    bool fresh_interval = false;    // the byte at IP is still to be entered
    unsigned buffer_generation = 0; // counts the changes of the input buffer
    // The fast path's cursor of the last block decoded, for the next one, and
    // the plain run that run_end found last (decoder/entropy/cursor.h).
    fast::Cursor last_cursor;
    const std::uint8_t* run_from = nullptr;
    const std::uint8_t* run_stop = nullptr;
    unsigned run_generation = 0;

    // Frames whose scans go to the coefficient buffer (decoder/progressive/progressive.h,
    // decoder/progressive/coefficients.h).
    std::uint16_t frame_X = 0, frame_Y = 0; // the frame's size as its header gives it
    bool decided = false;                   // the frame's first scan has been seen
    bool to_coefficients = false;           // the frame's scans go to the buffer
    // For each component and zig-zag position, the Al of the last scan that
    // coded it, or -1 while no scan has (T.81 G.1.1.1).
    std::int8_t coded_al[4][64] = {};
    std::uint32_t EOBRUN = 0; // blocks still to pass over in an end-of-band run (G.1.2.2)
    coef::Grid grid[4];
    std::uint32_t mcu_cols = 0, mcu_rows = 0; // the MCU grid of the frame
    std::size_t coef_entries = 0;             // in the buffer
    bool held = false;                        // the buffer exists for this frame
    bool compact = false;                     // its blocks are compact (half size)
    win::HGLOBAL hcoef = 0;                   // the buffer's global block, locked while it is held
    // Where the frame's scans may be decoded on the pool's workers while the
    // driver reads on (decoder/progressive/scan_queue.h); null otherwise.
    coef::Scan_queue* queue = nullptr;

    // Output.
    std::int8_t forced_gray_only = 0;
    // 0 full size, 1 half size, 2 a quarter, 3 an eighth (each side divided
    // by 2 to the power half_size); negative, until the output set-up
    // resolves it: half size for a large picture.
    std::int8_t half_size = 0;
    // The orientation of the picture that an Exif APP1 segment of the image
    // gives (1 ... 8), 0 where none does; whether the caller asked for the
    // picture upright; and the orientation the output is placed in (1 as
    // stored, the Exif value where the caller asks).  The writers keep
    // working in the picture as stored (sW, sH, Xsize, at); only the
    // placement of their pixels in the DIB follows the orientation (turn).
    std::int8_t exif_orientation = 0;
    bool upright_asked = false;
    std::int8_t orient = 1;
    DibTurn turn;
    win::HGLOBAL hdib = 0;
    std::uint8_t* lpdib = nullptr;
    Position at; // the writers' position on the calling thread
    std::int16_t sW = 0, sH = 0, Xsize = 0, Xmax = 0, Ymax = 0;
    std::int16_t Ridx[256] = {}, Gidx[256] = {}, Bidx[256] = {};

    // Input.
    std::FILE* IFile = nullptr;
    std::uint8_t* IBuff = nullptr;
    std::uint8_t* IP = nullptr;
    std::uint8_t* IEnd = nullptr;
    BufHandle hIBuff = 0;
    // The last read delivered fewer bytes than asked for: the file has no more.
    std::int8_t NearEndofFile = 0;
    // Under the input buffer's loads of 1000 bytes, the C library reads the
    // file 64 KiB at a time rather than in its default pieces of a few KiB.
    char file_buffer[1 << 16];

    // Errors.
    std::int16_t screwy = 0;
    char screwy_msg[80] = {};
    const char* file_name = ""; // the name that djpeg opened, quoted in messages
    // The format of the message in screwy_msg (null after a message without a
    // name).  While screwy stays -1 the decode, and so the file name, is the same.
    const char* said_fmt = nullptr;
};

} // namespace krv

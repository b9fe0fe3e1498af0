// The kernel sets: every hot piece of the decoder has a plain reference kernel,
// written from T.81, and fast kernels beside it in the sets that
// common/kernel_sets.def lists (`generic`: any processor, in the compilers' generic
// vectors; `baseline`: any x86-64; `avx2`: x86-64-v3).  One table of entries
// is in force; the decoder calls the hot pieces only through it.  Each decode
// names the set it runs (Options); by default it runs the set the process
// chose once, at the first use, from the processor, unless WKRV_KERNELS
// names a set.
#pragma once
#include <cstddef>
#include <cstdint>

namespace krv {
struct Decode;
struct Position;
struct Tables;
} // namespace krv

namespace krv::band {
struct Scan;
struct Dc;
struct Gate;
struct Slots;
} // namespace krv::band
namespace krv::span {
struct Input;
struct Mark;
struct Plan;
struct Store;
} // namespace krv::span

namespace krv::kernels {

#define KRV_KERNEL_SET(name, processors) name,
enum class Set : std::uint8_t {
    reference,
#include "common/kernel_sets.def"
};
#undef KRV_KERNEL_SET
// Every set, in the order of the list, built here or not.
#define KRV_KERNEL_SET(name, processors) Set::name,
inline constexpr Set kAllSets[] = {
    Set::reference,
#include "common/kernel_sets.def"
};
#undef KRV_KERNEL_SET

using Transform = void (*)(std::int16_t* block);
// A writer places the MCU held in yp (Out) of decode d at the position `at`
// of the DIB whose stored row 0 starts at lpdib and advances the position.
using Writer = void (*)(const Decode& d, Position& at, std::uint8_t* lpdib, std::int16_t* yp);
// Decode_Block(i, j): the next block of frame component i, scan component j.
using BlockDecoder = void (*)(Decode& d, std::uint8_t i, std::uint8_t j);
// The coefficients alone of the next block, at zz (natural order), zz moved
// on; true when the block has an AC coefficient.
using CoefficientDecoder = bool (*)(Decode& d, std::uint8_t i, std::uint8_t j);
// The dequantisation and reconstruction of block b (natural order) of frame
// component i, by the transform where it has a non-zero AC coefficient.
using Reconstructor = void (*)(const Decode& d, std::int16_t* b, std::uint8_t i, bool dct_needed);

// A parse of span in (common/span.h) as plan says: its marks into marks;
// returns how many.
using Parser = std::uint32_t (*)(const Decode& d, const span::Input& in, const span::Plan& plan,
                                 span::Mark* marks);
// Up to mcus MCUs of span in from mark at (true), each reconstructed and
// written from the writers' position pos, as far as the span holds them
// whole; returns how many, with at moved on past them.
using SpanDecoder = std::uint32_t (*)(const Decode& d, const span::Input& in, span::Mark& at,
                                      std::uint32_t mcus, Position& pos);
// MCUs first, ..., first + mcus - 1 of what a parse kept (common/span.h),
// the predictions pred at the first, each reconstructed and written from
// the writers' position pos as the span decoder writes them.
using SpanReplayer = void (*)(const Decode& d, const span::Input& in, const span::Store& kept,
                              std::uint32_t first, const std::int16_t* pred, std::uint32_t mcus,
                              Position& pos);
// The transform of a batch of blocks across vector lanes (idct/2d.h).
using BatchTransform = void (*)(const std::int16_t* lanes, const std::uint16_t* q,
                                std::int16_t* const* out);
// The n values at v by their table products of pair `pair` (idct/2d.h).
using ExactProducts = void (*)(int pair, std::int16_t* v, std::size_t n);

// Blocks from, .., from + n - 1 of a band's scan, as one restart interval,
// through the driver's reader from IP (its bits reset and the end-of-band
// run 0 at the start); 0, or -1 after an error.
using BandDecoder = std::int16_t (*)(Decode& d, const band::Scan& s, std::uint32_t from,
                                     std::uint32_t n);
// The same from the unstuffed bytes of one interval held in memory (data,
// size), the bits after them unknown: 0 where the blocks lie whole in them
// and every code is found, 1 otherwise (where the driver's reader meets an
// error), the blocks then in any state; 2 where the blocks are whole but
// whole bytes are left after their bits, which the driver's reader passes
// over in a way of its own (its search for the next marker starts on the
// last byte it took, which may be the 0xFF of a stuffed pair).
// The Huffman slots are read from tb; gate, where not null, is called at the
// start of each row of blocks.
using BandSpanDecoder = int (*)(const band::Slots& tb, const band::Scan& s,
                                const std::uint8_t* data, std::size_t size, std::uint32_t from,
                                std::uint32_t n, const band::Gate* gate);
// MCUs from, .., from + n - 1 of a DC scan from memory in the same way, as
// one restart interval (the predictions 0 at its start).
using DcSpanDecoder = int (*)(const band::Slots& tb, const band::Dc& s, const std::uint8_t* data,
                              std::size_t size, std::uint32_t from, std::uint32_t n,
                              const band::Gate* gate);

// MCUs from, .., from + n - 1 of a DC refinement scan (T.81 G.1.2.1) from
// the driver's reader, as one restart interval: the buffer, the reader's
// position and any message as the plain decoder leaves them; 0, or -1 after
// an error.
using DcDecoder = std::int16_t (*)(Decode& d, const band::Dc& s, std::uint32_t from,
                                   std::uint32_t n);

struct Table {
    Set set;
    BlockDecoder decode_block;
    CoefficientDecoder decode_coefficients;
    Reconstructor reconstruct;
    Transform idct8x8; // 8x8 coefficients to samples, centred on zero
    Transform idct4x4; // the 4x4 low-frequency corner to 4x4 samples
    Transform idct2x2; // the 2x2 low-frequency corner to 2x2 samples
    // display[half_size][video_format]: half_size 0 full size, 1 half, 2 a
    // quarter, 3 an eighth; video_format 0 grey, 1 "422", 2 "411", 3 "444".
    const Writer (*display)[4];
    // The decoding of spans; null in the reference set, which decodes every
    // scan through the driver's reader.
    Parser parse;
    SpanDecoder decode_span;
    SpanReplayer replay_span;
    // The pieces under the span kernels, for the tests that prove them: the
    // batch transforms of block_lanes blocks and the table products by
    // multiplication; null (0) in the reference set.
    int block_lanes;
    BatchTransform idct8x8_lanes, idct4x4_lanes;
    ExactProducts exact_products;
    // A band's first scan and its refinement, from the driver's reader and
    // from memory; null in the reference set, whose plain decoder reads every
    // progressive scan.
    BandDecoder band_first;
    BandDecoder refine;
    BandSpanDecoder band_span;
    DcSpanDecoder dc_span;
    // A DC refinement from the driver's reader; null in the reference set.
    DcDecoder dc_refine;
};

// The set the process chose: at the first call, from WKRV_KERNELS or the
// processor (a value that cannot be followed is said on standard error and
// the processor's best taken); the same set ever after.
const Table& chosen();
// The table of one set; nullptr where this build has no such set.
const Table* table(Set s);
// Whether this processor can run set s (and this build has it).
bool can_run(Set s);
const char* name(Set s);
// The set that WKRV_KERNELS names, or the processor's best when it is unset.
// Returns false for a value that names no set this processor can run.
bool from_environment(Set& s);
// The line that names the allowed values, for a wrong WKRV_KERNELS.
const char* usage_line();

} // namespace krv::kernels

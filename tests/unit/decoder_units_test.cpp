// The decoder's pieces: input buffer and byte readers, marker segments,
// Huffman tables and decoding, block decoding, and the driver's restart and
// MCU counting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/entropy/bits.h"
#include "decoder/headers/headers.h"
#include "decoder/jpg.h"
#include "decoder/segments/buffer.h"
#include "decoder/segments/segments.h"
#include "decoder/tables/tables.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krvtest::BitWriter;
using krvtest::Bytes;
using krvtest::JpegBuilder;

// Opens bytes as the decoder's input, as djpeg does before the first marker
// search.
class Input {
  public:
    // The state keeps a bare pointer into path_ and shares the open file, so an Input has to stay
    // in scope for as long as the readers are being called.
    explicit Input(const Bytes& b) {
        path_ = krvtest::write_temp(b, "input.bin");
        krvtest::state().file_name = path_.c_str();
        // The decoder state is shared by all tests here; an error left by an earlier one would
        // otherwise show up in the later checks that screwy is 0.
        krvtest::state().screwy = 0;
        file_ = krvtest::state().IFile = std::fopen(path_.c_str(), "rb");
        EXPECT_EQ(krv::Init_IBuff(krvtest::state()), 0);
        krv::Reset_IBuff(krvtest::state());
    }
    ~Input() {
        std::fclose(file_);
        // The pointer is cleared only while it still names this file, so an Input or decoder run
        // that has since put its own file there is left alone.
        if (krvtest::state().IFile == file_) krvtest::state().IFile = nullptr;
    }
    std::string eof_message() const { return "Unexpected EOF " + path_ + "...\n"; }

  private:
    std::string path_;
    std::FILE* file_;
};

Bytes filler(std::size_t n, std::uint8_t v = 0x11) {
    return Bytes(n, v);
}
// The first argument is taken by value, so the append works on a copy and the caller's bytes stay
// as they are.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MarkerSearch, FindsTheCodeBehindFillBytes) {
    const struct {
        Bytes in;
        std::uint8_t code;
    } cases[] = {{{0x12, 0x34, 0xFF, 0xD8}, 0xD8},
                 {{0xFF, 0xFF, 0xFF, 0xD8}, 0xD8},
                 {{0xFF, 0x00, 0x56, 0xFF, 0xD9}, 0xD9},
                 {cat(filler(999), {0xFF, 0xC4}), 0xC4}};
    // In turn: plain bytes before a marker, a run of FF bytes before the code, and FF 00, which is
    // no marker, so the search goes on to FF D9. In the last case the FF is byte 1000, the end of
    // the first load, and its code C4 is the first byte of the second.
    for (const auto& c : cases) {
        Input in(c.in);
        EXPECT_EQ(krv::getFF(krvtest::state()), c.code);
        EXPECT_EQ(krvtest::state().screwy, 0);
    }
}

TEST(MarkerSearch, EndOfFileGivesZeroAndTheMessage) {
    // Three ways to run out: an empty file, exactly one full load without a marker, and an FF as
    // the last byte with no code behind it.
    for (const Bytes& b : {Bytes{}, filler(1000), Bytes{0x00, 0xFF}}) {
        Input in(b);
        EXPECT_EQ(krv::getFF(krvtest::state()), 0);
        EXPECT_EQ(krvtest::state().screwy, -1);
        EXPECT_EQ(std::string(krvtest::state().screwy_msg), in.eof_message());
        EXPECT_EQ(krv::nextbyte(krvtest::state()), 0) << "after the end every byte reads as 0";
    }
}

TEST(ByteReaders, ReadAcrossLoads) {
    // The two bytes of a value straddle the first and second load.
    Input in(cat(filler(999), {0x01, 0x00, 0xFF, 0xD8, 0xA3, 0x11}));
    for (int i = 0; i < 999; ++i)
        krv::nextbyte(krvtest::state());
    // After 999 bytes, 0x01 is the last byte of the first load and 0x00 the first of the second.
    // The high byte comes first, so the value is 0x0100 = 256.
    EXPECT_EQ(krv::next2bytes(krvtest::state()), 256);
    // The cast compares the bit pattern: as a signed 16-bit number FFD8 would be -40.
    EXPECT_EQ(static_cast<std::uint16_t>(krv::next2bytes(krvtest::state())), 0xFFD8);
    std::uint8_t a, b;
    krv::get2nibbles(krvtest::state(), &a, &b);
    // The first output is the high nibble: A3 gives 10 and 3.
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 3);
    krv::get2nibbles(krvtest::state(), &a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(krvtest::state().screwy, 0);
}

TEST(Realloc, ZeroFilledResizableBlocks) {
    krv::BufHandle h = 0;
    // A handle of 0 stands for no block yet, so this first call allocates one and stores its
    // handle in h.
    auto* p = static_cast<std::uint8_t*>(krv::realloc(&h, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + 1000, 0), 1000);
    // The non-zero pattern tells the old bytes, which must survive the resize, from the grown
    // ones, which must be zero.
    std::memset(p, 7, 1000);
    p = static_cast<std::uint8_t*>(krv::realloc(&h, 2000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + 1000, 7), 1000);
    EXPECT_EQ(std::count(p + 1000, p + 2000, 0), 1000) << "grown bytes are zero";
    EXPECT_EQ(krv::realloc(&h, 0), nullptr);
    EXPECT_NE(h, 0) << "a 0-byte request names an empty block";
    // A failed resize leaves no block behind the handle.
    const std::size_t blocks = win::memtest::live_local_blocks();
    // The block of size 0 from above still counts as live here, so the failed resize has to free
    // it for the count to drop by exactly one. The caller must then neither use nor free the old
    // handle.
    win::memtest::fail_at(1);
    EXPECT_EQ(krv::realloc(&h, 100), nullptr);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(win::memtest::live_local_blocks(), blocks - 1);
}

// Segments read through the dispatcher, as the frame level reads them.
std::int16_t segment(const Bytes& b) {
    // The file is closed again on return, but what the segment defined stays in the shared state,
    // which is where the tests look for it. A return of 0 means the segment was accepted.
    Input in(b);
    const std::uint8_t m = krv::getFF(krvtest::state());
    return krv::Interpret_markers(krvtest::state(), m);
}

TEST(Segments, QuantisationTablesInNaturalOrder) {
    JpegBuilder j;
    // One segment with two 8-bit tables: 2 length bytes plus 2 * (1 + 64) makes 132. The second
    // table, all 255, follows without a marker of its own.
    j.marker(0xDB).len16(132).raw({0x00});
    for (int i = 1; i <= 64; ++i)
        j.raw({i});
    j.raw({0x01});
    for (int i = 0; i < 64; ++i)
        j.raw({0xFF});
    ASSERT_EQ(segment(j.out), 0);
    EXPECT_EQ(krvtest::state().tables.Q[0][0], 1);
    EXPECT_EQ(krvtest::state().tables.Q[0][1], 2);
    // The file lists entries in zigzag order, so its third value belongs at row 1, column 0, which
    // is index 8, and its fourth at row 2, column 0, index 16. Storing them in file order would
    // give 9 and 17 here.
    EXPECT_EQ(krvtest::state().tables.Q[0][8], 3);
    EXPECT_EQ(krvtest::state().tables.Q[0][16], 4);
    EXPECT_EQ(krvtest::state().tables.Q[0][63], 64);
    EXPECT_EQ(krvtest::state().tables.Q[1][35], 255);

    // 16-bit entries are stored unchanged; redefining 2 leaves 0 and 1 alone.
    JpegBuilder k;
    // In 0x12 the high nibble 1 selects 16-bit entries and the low nibble 2 the table, so the
    // length is 2 + 1 + 128 = 131. Entry i is 0x0100 + i.
    k.marker(0xDB).len16(131).raw({0x12});
    for (int i = 0; i < 64; ++i)
        k.raw({0x01, i});
    ASSERT_EQ(segment(k.out), 0);
    EXPECT_EQ(krvtest::state().tables.Q[2][0], 256);
    EXPECT_EQ(krvtest::state().tables.Q[2][63], 256 + 63);
    EXPECT_EQ(krvtest::state().tables.Q[0][63], 64);
    EXPECT_EQ(krvtest::state().tables.Q[1][0], 255);
}

TEST(Segments, RestartCommentAndApplicationData) {
    ASSERT_EQ(segment(JpegBuilder().dri(7).out), 0);
    EXPECT_EQ(krvtest::state().Ri, 7);
    // An interval of 0 has to replace the 7 set just before, since that is how a file switches
    // restarts off.
    ASSERT_EQ(segment(JpegBuilder().dri(0).out), 0);
    EXPECT_EQ(krvtest::state().Ri, 0);

    // A comment without text must still leave a readable empty string behind.
    ASSERT_EQ(segment(JpegBuilder().com("").out), 0);
    EXPECT_STREQ(krvtest::state().Cmi, "");
    ASSERT_EQ(segment(JpegBuilder().com("hello").out), 0);
    EXPECT_STREQ(krvtest::state().Cmi, "hello");

    // APP0 of length 16 consumes exactly 14 bytes behind its length field.
    Bytes app = JpegBuilder().marker(0xE0).len16(16).raw(filler(14, 0xAA)).raw({0x5A}).out;
    {
        Input in(app);
        ASSERT_EQ(krv::Interpret_markers(krvtest::state(), krv::getFF(krvtest::state())), 0);
        // The marker byte 5A directly follows the 14 data bytes. Reading one byte too few would
        // return AA, and one too many would run into the end of the file and return 0.
        EXPECT_EQ(krv::nextbyte(krvtest::state()), 0x5A);
    }

    ASSERT_EQ(segment(JpegBuilder().marker(0xCC).out), 0) << "DAC is accepted, nothing read";
}

TEST(HuffmanTables, AnnexKTablesGiveTheirDecoderRows) {
    // The length is 2 + (17 + 12) + (17 + 162) = 210: the DC table with 12 values goes to slot 0,
    // the AC table with 162 values to slot 4.
    ASSERT_EQ(segment(JpegBuilder().dht_std().out), 0) << "length 210: slots 0 and 4";
    // Index l holds the codes of length l + 1, and -1 marks a length without codes. Length 3 has
    // the five codes 010 to 110, so min is 2 and max is 6; their values start at index 1, behind
    // the single 2-bit code, and the next length therefore starts at 6.
    const std::int16_t max0[16] = {-1, 0, 6, 14, 30, 62, 126, 254, 510, -1, -1, -1, -1, -1, -1, -1};
    const std::int16_t min0[16] = {-1, 0, 2, 14, 30, 62, 126, 254, 510, -1, -1, -1, -1, -1, -1, -1};
    const std::int16_t val0[16] = {-1, 0, 1, 6, 7, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1};
    for (int l = 0; l < 16; ++l) {
        EXPECT_EQ(krvtest::state().tables.maxcode[0][l], max0[l]) << l;
        EXPECT_EQ(krvtest::state().tables.mincode[0][l], min0[l]) << l;
        EXPECT_EQ(krvtest::state().tables.valptr[0][l], val0[l]) << l;
    }
    // Codes of 16 bits do not fit the positive range of int16, so they are compared unsigned. FF82
    // to FFFE are 125 codes, and with the 37 shorter ones before them they make up the 162 values.
    EXPECT_EQ(static_cast<std::uint16_t>(krvtest::state().tables.mincode[4][15]), 0xFF82);
    EXPECT_EQ(static_cast<std::uint16_t>(krvtest::state().tables.maxcode[4][15]), 0xFFFE);
    EXPECT_EQ(krvtest::state().tables.valptr[4][15], 37);
    // Lengths 13 and 14 have no codes although length 15 has one, so a gap in the middle must be
    // marked just like one at the end.
    for (int l : {12, 13}) {
        EXPECT_EQ(krvtest::state().tables.maxcode[4][l], -1);
        EXPECT_EQ(krvtest::state().tables.mincode[4][l], -1);
        EXPECT_EQ(krvtest::state().tables.valptr[4][l], -1);
    }
}

TEST(HuffmanTables, SlotsFromClassAndDestination) {
    auto one_code = [](int b) {
        JpegBuilder j;
        // The smallest table: one code of length 1. The length covers itself (2), the class and
        // destination byte with the 16 counts (17), and the one value.
        j.marker(0xC4).len16(2 + 17 + 1).raw({b});
        for (int i = 0; i < 16; ++i)
            j.raw({i == 0 ? 1 : 0});
        return j.raw({b == 0x11 ? 0x42 : 0x24}).out;
    };
    ASSERT_EQ(segment(one_code(0x01)), 0);
    ASSERT_EQ(segment(one_code(0x11)), 0);
    // The slot is 4 * class + destination: 0x11 goes to 4 + 1 = 5 and 0x01 to 1. Each table has
    // its own value, so a mix-up of the two slots would show.
    EXPECT_EQ(krvtest::state().tables.huffval[5][0], 0x42);
    EXPECT_EQ(krvtest::state().tables.huffval[1][0], 0x24);
    EXPECT_EQ(krvtest::state().tables.maxcode[5][0], 0);
    EXPECT_EQ(krvtest::state().tables.mincode[5][0], 0);
    EXPECT_EQ(krvtest::state().tables.valptr[5][0], 0);
    for (int l = 1; l < 16; ++l)
        EXPECT_EQ(krvtest::state().tables.maxcode[5][l], -1);
}

// Bits from bytes, as the scan data of one restart interval.
class Bits {
  public:
    // The input is opened in the initialiser list, so reset_bits runs with the new bytes in place
    // and no bits of an earlier input are taken for the first ones.
    explicit Bits(const Bytes& b) : in_(b) { krv::reset_bits(krvtest::state()); }
    Input in_;
};

TEST(HuffmanDecoding, AnnexKDcTable) {
    // The tables are loaded before Bits is made, because segment opens and closes an input of its
    // own and would otherwise take the scan data's place.
    ASSERT_EQ(segment(JpegBuilder().dht_std().out), 0);
    // 00 | 010 | 110 | 1110 | 111111110, padded with ones.
    BitWriter w;
    w.put(0b00, 2);
    w.put(0b010, 3);
    w.put(0b110, 3);
    w.put(0b1110, 4);
    w.put(0b111111110, 9);
    Bits bits(w.finish());
    krv::use_table(krvtest::state(), 0);
    // The code 110 is 6, four above the smallest 3-bit code 2; the values of that length start at
    // index 1, so it gives the entry at 1 + 4 = 5.
    for (int v : {0, 1, 5, 6, 11})
        EXPECT_EQ(krv::decode(krvtest::state()), v);
    EXPECT_EQ(krvtest::state().screwy, 0);
}

TEST(HuffmanDecoding, StuffedZeroAndRawBits) {
    {
        Bits bits({0xFF, 0x00, 0x80});
        // The 00 behind FF is dropped, so the 16 bits are FF and 80. receive gives a signed 16-bit
        // value, hence the cast.
        EXPECT_EQ(krv::receive(krvtest::state(), 16), static_cast<std::int16_t>(0xFF80));
        EXPECT_EQ(krvtest::state().screwy, 0);
    }
    {
        Bits bits({0xB0});
        // Asking for 0 bits returns 0 and uses nothing up: the next four bits are still the B of
        // B0, which is 11.
        EXPECT_EQ(krv::receive(krvtest::state(), 0), 0);
        EXPECT_EQ(krv::receive(krvtest::state(), 4), 11);
    }
    {
        // A marker while bits are needed: the message, 0 at once, and IP on
        // the marker's code byte.
        Bits bits({0xFF, 0xD9});
        EXPECT_EQ(krv::receive(krvtest::state(), 3), 0);
        EXPECT_EQ(krvtest::state().screwy, -1);
        EXPECT_EQ(*krvtest::state().IP, 0xD9);
    }
    {
        // DNL inside the data is passed over; its code byte gives the bits.
        Bits bits({0xFF, 0xDC});
        EXPECT_EQ(krv::receive(krvtest::state(), 8), 0xDC);
        EXPECT_EQ(krvtest::state().screwy, 0);
    }
}

TEST(HuffmanDecoding, Extend) {
    // Each row is value, size, result. A value below 2^(size - 1) stands for a negative number,
    // value - 2^size + 1: 3 of size 3 is below 4 and gives 3 - 8 + 1 = -4, while 5 stays 5.
    const int cases[][3] = {{0, 1, -1}, {1, 1, 1},        {3, 3, -4},    {0, 3, -7},
                            {5, 3, 5},  {1023, 10, 1023}, {0, 11, -2047}};
    for (const auto& c : cases)
        EXPECT_EQ(krv::extend(static_cast<std::int16_t>(c[0]), static_cast<std::uint8_t>(c[1])),
                  c[2]);
}

// One block decoded into a clean MCU buffer with table 0 of Q all q.
std::vector<std::int16_t> block(const Bytes& data, int pred, int q, bool half) {
    // EXPECT is used because ASSERT can only stand in a function that returns void. The tables
    // come first, since segment replaces the input that Bits then sets up.
    EXPECT_EQ(segment(JpegBuilder().dht_std().out), 0);
    for (auto& e : krvtest::state().tables.Q[0])
        e = static_cast<std::uint16_t>(q);
    // The pattern shows up any position that the decoder leaves unwritten.
    std::vector<std::int16_t> b(64, 0x5555);
    Bits bits(data);
    krvtest::state().Td[0] = krvtest::state().Ta[0] = 0;
    krvtest::state().Tqi[0] = 0;
    krvtest::state().must_decode[0] = 1;
    krvtest::state().half_size = half;
    krvtest::state().pred[0] = static_cast<std::int16_t>(pred);
    krvtest::state().zz = b.data();
    krvtest::state().k.decode_block(krvtest::state(), 0, 0);
    // The output pointer moves on by a whole block of 64 entries even at half size, so calls in a
    // row fill consecutive blocks.
    EXPECT_EQ(krvtest::state().zz, b.data() + 64);
    return b;
}

TEST(BlockDecoding, DcOnlyFill) {
    BitWriter w;
    // 50 times the quantiser 16 is 800, and 800 >> 3 gives 100 everywhere. The shift by 128 is not
    // part of the block's output.
    w.dc_block(50);
    const Bytes d = w.finish();
    const auto full = block(d, 0, 16, false);
    EXPECT_EQ(std::count(full.begin(), full.end(), 100), 64);
    const auto half = block(d, 0, 16, true);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(half[i], (i % 8 < 4 && i / 8 < 4) ? 100 : 0) << i;

    BitWriter n;
    n.dc_block(-3);
    const auto neg = block(n.finish(), 0, 5, false);
    EXPECT_EQ(neg[0], -2) << "-15 >> 3 rounds towards minus infinity";
    // The predictor holds the value before it is multiplied by the quantiser: -3, not -15.
    EXPECT_EQ(krvtest::state().pred[0], -3);
}

TEST(BlockDecoding, RunsOfZerosAndTheLastPosition) {
    // Three ZRL (0xF0: 11111111001) then 0x01 (00) with the bit 1: position 49.
    BitWriter w;
    w.put_dc(0);
    // Position 0 is the DC value and each ZRL skips 16 more: 1 + 3 * 16 = 49.
    for (int i = 0; i < 3; ++i)
        w.put(0b11111111001, 11);
    w.put(0b00, 2);
    w.put(1, 1);
    w.put(0b1010, 4);
    ASSERT_EQ(segment(JpegBuilder().dht_std().out), 0);
    // With entries of 1 the coefficient looks the same whether or not it has been multiplied.
    for (auto& e : krvtest::state().tables.Q[0])
        e = 1;
    std::vector<std::int16_t> b(64);
    krvtest::state().must_decode[0] = 0; // raw coefficients, to see where it went
    Bits bits(w.finish());
    krvtest::state().Td[0] = krvtest::state().Ta[0] = 0;
    krvtest::state().pred[0] = 0;
    krvtest::state().zz = b.data();
    krvtest::state().k.decode_block(krvtest::state(), 0, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(b[i], i == 59 ? 1 : 0) << i;
    // The state outlives the test, so the flag is put back for the blocks that later tests decode.
    krvtest::state().must_decode[0] = 1;
}

// A run that carries the position past the last one (damaged data): the
// value bits after the symbol are read and the coefficient dropped, so the
// next block is read in step (T.81 F.2.2.2 reads SSSS bits after every
// symbol of non-zero size).
TEST(BlockDecoding, RunPastTheLastPositionKeepsTheNextBlockInStep) {
    BitWriter w;
    w.put_dc(0);
    for (int i = 0; i < 3; ++i)
        w.put(0b11111111001, 11);  // ZRL: position 49
    w.put(0b1111111111110101, 16); // 0xF1: run 15 to position 64, one value bit
    w.put(1, 1);
    // If the value bit were left unread, this block would be decoded one bit too early and neither
    // its DC value nor the predictor would come out as 5.
    w.dc_block(5); // the next block: DC difference 5, end of block
    ASSERT_EQ(segment(JpegBuilder().dht_std().out), 0);
    std::vector<std::int16_t> b(128, 0x5555);
    krvtest::state().must_decode[0] = 0;
    Bits bits(w.finish());
    krvtest::state().Td[0] = krvtest::state().Ta[0] = 0;
    krvtest::state().pred[0] = 0;
    krvtest::state().zz = b.data();
    krvtest::state().k.decode_block(krvtest::state(), 0, 0);
    krvtest::state().k.decode_block(krvtest::state(), 0, 0);
    EXPECT_EQ(krvtest::state().screwy, 0);
    // The dropped coefficient must not land anywhere, neither in this block nor at b[64], the
    // first entry of the next, where a write to position 64 would go.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[64], 5);
    EXPECT_EQ(krvtest::state().pred[0], 5);
    krvtest::state().must_decode[0] = 1;
}

// Grey pictures of DC-only blocks: every pixel is 2 * pred + 128 with q = 16.
Bytes dc_picture(int w, int h, const std::vector<int>& diffs, int ri = 0, bool rst = true) {
    JpegBuilder j;
    j.soi().dqt(0, 16).dht_std();
    if (ri) j.dri(ri);
    j.sof0(w, h, {{1, 1, 1, 0}}).sos({{1, 0, 0}});
    BitWriter bw;
    int n = 0;
    for (std::size_t i = 0; i < diffs.size(); ++i) {
        bw.dc_block(diffs[i]);
        // A restart marker stands only between intervals: without an interval n is never counted,
        // and after the last block none is written even when the interval is full.
        if (ri && ++n == ri && i + 1 < diffs.size()) {
            j.raw(bw.finish());
            // i is the last block of its interval, so i / ri numbers the intervals from 0: with ri
            // 4, blocks 3 and 7 give RST0 and RST1. The code wraps after RST7.
            if (rst) j.marker(0xD0 + (i / ri) % 8);
            n = 0;
        }
    }
    j.raw(bw.finish()).eoi();
    return j.out;
}

TEST(Driver, RestartIntervalsAndTheirMarkers) {
    // Ri 4 over 10 MCUs: intervals of 4, 4 and 2, RST0 and RST1 between them.
    // Ri 1 over 20: RST0..7, RST0..7, RST0..2.  The predictor restarts.
    struct {
        int w, ri, blocks;
    } cases[] = {{80, 4, 10}, {160, 1, 20}, {56, 7, 7}};
    // The widths are 8 pixels per block. In the last case one interval covers all 7 blocks, so the
    // file has a DRI segment but no restart marker.
    for (const auto& c : cases) {
        std::vector<int> d(c.blocks, 0);
        // A predictor that was not reset would reach 20 in the second interval and show 168
        // instead of 2 * 10 + 128 = 148.
        for (int i = 0; i < c.blocks; i += c.ri)
            d[i] = 10; // each interval starts at pred 10
        const std::string p = krvtest::write_temp(dc_picture(c.w, 8, d, c.ri));
        win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 0, 0);
        ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
        const auto im = krvtest::dib_indices(h);
        EXPECT_EQ(std::count(im.px.begin(), im.px.end(), 148), c.w * 8);
        win::GlobalFree(h);
    }
}

TEST(Driver, RestartIntervalDoesNotCarryOverToTheNextFile) {
    const std::string a = krvtest::write_temp(dc_picture(16, 8, {0, 0}, 1), "a.jpg");
    const std::string b = krvtest::write_temp(dc_picture(16, 8, {0, 0}), "b.jpg");
    // The order matters: if the interval of 1 from a.jpg were still in force, the decoder would
    // expect a restart marker after the first block of b.jpg, which has none.
    for (const std::string& p : {a, b}) {
        win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 0, 0);
        EXPECT_NE(h, 0) << krvtest::last().screwy_msg;
        win::GlobalFree(h);
    }
}

TEST(Driver, MoreThan32767McusDecodeCompletely) {
    // 1500 x 1500 grey: 188 x 188 = 35344 MCUs; the last one's pixels must be
    // written, not left at the zero fill.
    std::vector<int> d(188 * 188, 0);
    // The other differences are 0, so every block takes over this value through the predictor and
    // shows 2 * 20 + 128 = 168. A count kept in a signed 16-bit variable would overflow before the
    // end.
    d[0] = 20;
    const std::string p = krvtest::write_temp(dc_picture(1500, 1500, d), "big.jpg");
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 0, 0);
    ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
    const auto im = krvtest::dib_indices(h);
    EXPECT_EQ(std::count(im.px.begin(), im.px.end(), 168), 1500 * 1500);
    win::GlobalFree(h);
}

TEST(Driver, FileOfOneByteMoreThanALoadEndingWithEoi) {
    Bytes f = dc_picture(8, 8, {5});
    // Takes off the EOI, which is written again behind the padding.
    f.erase(f.end() - 2, f.end());
    // A comment pads the file to 1001 bytes, the EOI's code byte alone in the
    // second load.
    const std::size_t pad = 1001 - f.size() - 4 - 2;
    JpegBuilder j;
    j.raw(Bytes(f.begin(), f.begin() + 2)).com(std::string(pad, 'x'));
    j.raw(Bytes(f.begin() + 2, f.end())).eoi();
    ASSERT_EQ(j.out.size(), 1001u);
    const std::string p = krvtest::write_temp(j.out);
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 0, 0);
    EXPECT_NE(h, 0) << krvtest::last().screwy_msg;
    win::GlobalFree(h);
}

TEST(Driver, ASecondScanLeavesTheCompletePictureAlone) {
    Bytes f = dc_picture(16, 8, {10, 0});
    // The EOI is removed so that a second scan can follow the first in the same file.
    f.erase(f.end() - 2, f.end());
    BitWriter w;
    // If this scan were drawn, its pixels would be 2 * -60 + 128 = 8 and no longer 148.
    w.dc_block(-60);
    w.dc_block(0);
    JpegBuilder j;
    j.raw(f).sos({{1, 0, 0}}).raw(w.finish()).eoi();
    const std::string p = krvtest::write_temp(j.out);
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 0, 0);
    ASSERT_NE(h, 0) << krvtest::last().screwy_msg;
    const auto im = krvtest::dib_indices(h);
    EXPECT_EQ(std::count(im.px.begin(), im.px.end(), 148), 16 * 8);
    win::GlobalFree(h);
}

TEST(Driver, SegmentsAnywhereBeforeTheScan) {
    Bytes f = dc_picture(8, 8, {1});
    JpegBuilder j;
    // Both segments go between SOI, the first two bytes, and the first table. The APP1 length of 4
    // covers itself and two data bytes.
    j.raw(Bytes(f.begin(), f.begin() + 2)).com("first").marker(0xE1).len16(4).raw({1, 2});
    j.raw(Bytes(f.begin() + 2, f.end()));
    const std::string p = krvtest::write_temp(j.out);
    win::HGLOBAL h = krv::djpeg(krvtest::decoder(), p.c_str(), 0, 0);
    EXPECT_NE(h, 0) << krvtest::last().screwy_msg;
    win::GlobalFree(h);
}

} // namespace

// Builds small baseline JPEG byte streams for tests: marker segments with the
// tables of T.81 Annex K, and entropy-coded data written bit by bit.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace krvtest {

using Bytes = std::vector<std::uint8_t>;

// T.81 Table K.3 (DC luminance) and K.5 (AC luminance): counts per length
// and values.
inline const std::uint8_t kDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
inline const std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
inline const std::uint8_t kAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
inline const std::uint8_t kAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

struct Comp {
    std::uint8_t id, h, v, tq;
};
struct ScanComp {
    std::uint8_t id, td, ta;
};

// Entropy-coded data, MSB first, with a zero stuffed after every 0xFF and the
// last byte padded with one-bits (T.81 F.1.2.3).
class BitWriter {
  public:
    void put(std::uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((bits >> i) & 1));
            if (++fill_ == 8) flush_byte();
        }
    }
    // With the tables above: DC difference of category 0 ("00") followed by
    // an end of block ("1010"): one block of constant value.
    void dc_only_block() {
        put(0b00, 2);
        put(0b1010, 4);
    }
    // A DC difference d (|d| < 2048) and an end of block.
    void dc_block(int d) {
        put_dc(d);
        put(0b1010, 4);
    }
    void put_dc(int d) {
        static const std::uint16_t code[12] = {0x0, 0x2,  0x3,  0x4,  0x5,  0x6,
                                               0xe, 0x1e, 0x3e, 0x7e, 0xfe, 0x1fe};
        static const int len[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
        int mag = d < 0 ? -d : d, t = 0;
        while (mag >> t)
            ++t;
        put(code[t], len[t]);
        if (t) put(static_cast<std::uint32_t>(d < 0 ? d + (1 << t) - 1 : d), t);
    }
    Bytes finish() {
        if (fill_) {
            while (fill_)
                put(1, 1);
        }
        Bytes out;
        out.swap(out_);
        return out;
    }

  private:
    void flush_byte() {
        out_.push_back(acc_);
        if (acc_ == 0xFF) out_.push_back(0x00);
        acc_ = 0;
        fill_ = 0;
    }
    Bytes out_;
    std::uint8_t acc_ = 0;
    int fill_ = 0;
};

class JpegBuilder {
  public:
    JpegBuilder& raw(std::initializer_list<int> b) {
        for (int x : b)
            out.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    JpegBuilder& raw(const Bytes& b) {
        out.insert(out.end(), b.begin(), b.end());
        return *this;
    }
    JpegBuilder& soi() { return raw({0xFF, 0xD8}); }
    JpegBuilder& eoi() { return raw({0xFF, 0xD9}); }
    JpegBuilder& marker(int code) { return raw({0xFF, code}); }
    JpegBuilder& len16(int v) { return raw({(v >> 8) & 0xFF, v & 0xFF}); }
    // An 8-bit table whose every entry is q.
    JpegBuilder& dqt(int tq, int q = 16) {
        marker(0xDB).len16(67).raw({tq});
        for (int i = 0; i < 64; ++i)
            out.push_back(static_cast<std::uint8_t>(q));
        return *this;
    }
    // Table K.3 as DC table 0 and K.5 as AC table 0 (slots 0 and 4).
    JpegBuilder& dht_std(int dc_dest = 0, int ac_dest = 0) {
        marker(0xC4).len16(2 + 17 + 12 + 17 + 162).raw({dc_dest});
        out.insert(out.end(), kDcCounts, kDcCounts + 16);
        out.insert(out.end(), kDcValues, kDcValues + 12);
        raw({0x10 | ac_dest});
        out.insert(out.end(), kAcCounts, kAcCounts + 16);
        out.insert(out.end(), kAcValues, kAcValues + 162);
        return *this;
    }
    JpegBuilder& sof0(int x, int y, std::initializer_list<Comp> comps, int code = 0xC0) {
        marker(code).len16(8 + 3 * static_cast<int>(comps.size())).raw({8});
        len16(y).len16(x).raw({static_cast<int>(comps.size())});
        for (const Comp& c : comps)
            raw({c.id, (c.h << 4) | c.v, c.tq});
        return *this;
    }
    JpegBuilder& sos(std::initializer_list<ScanComp> comps) {
        marker(0xDA).len16(6 + 2 * static_cast<int>(comps.size()));
        raw({static_cast<int>(comps.size())});
        for (const ScanComp& c : comps)
            raw({c.id, (c.td << 4) | c.ta});
        return raw({0, 63, 0});
    }
    JpegBuilder& dri(int ri) { return marker(0xDD).len16(4).len16(ri); }
    JpegBuilder& com(const std::string& text) {
        marker(0xFE).len16(2 + static_cast<int>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }
    // Headers of a grey picture with the Annex K tables, up to the scan data.
    JpegBuilder& grey_headers(int x, int y, int q = 16) {
        return soi().dqt(0, q).dht_std().sof0(x, y, {{1, 1, 1, 0}}).sos({{1, 0, 0}});
    }
    Bytes out;
};

// The test program's temporary folder, removed with its files when the
// program ends.
std::string temp_folder();
// Writes bytes to a fresh file in the test's temporary folder; returns its path.
std::string write_temp(const Bytes& b, const std::string& name = "t.jpg");
// The bytes of a file; empty where it cannot be read.
Bytes read_file(const std::string& path);
// Runs a shell command and returns its standard output.
std::string run_output(const std::string& cmd);
bool have_tool(const char* name);

} // namespace krvtest

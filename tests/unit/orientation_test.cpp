// Upright pictures: the orientation of an Exif APP1 segment, and the picture
// placed as it says when the caller asks, turned or mirrored exactly: pixel
// for pixel the picture as stored, moved to where the orientation puts it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "common/state.h"
#include "decoder/jpg.h"
#include "decoder/parallel/pipeline.h"
#include "decoder/segments/exif.h"
#include "platform/kernel.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krv::kernels::Set;
using krvtest::Bytes;

void put(Bytes& b, std::uint32_t v, int bytes, bool little) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> 8 * (little ? i : bytes - 1 - i)));
}

// The data of an APP1 segment: "Exif\0\0", a TIFF header whose IFD0 lies at
// `ifd`, and there `count` entries from `entries` (tag, type, count, value
// as a SHORT in the first two bytes of the value field).
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
Bytes exif(const std::vector<Entry>& entries, bool little = true, std::uint32_t ifd = 8,
           std::uint32_t count = 0xFFFFFFFF) {
    const std::uint8_t o = little ? 'I' : 'M';
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, o, o};
    put(b, 42, 2, little);
    put(b, ifd, 4, little);
    while (ifd < 4096 && b.size() < 6 + ifd)
        b.push_back(0);
    put(b, count == 0xFFFFFFFF ? static_cast<std::uint32_t>(entries.size()) : count, 2, little);
    for (const Entry& e : entries) {
        put(b, e.tag, 2, little);
        put(b, e.type, 2, little);
        put(b, e.count, 4, little);
        put(b, e.value, 2, little);
        put(b, 0, 2, little);
    }
    put(b, 0, 4, little); // no next directory
    return b;
}

const Entry kWidth{0x0100, 3, 1, 640};

TEST(Exif, OrientationOfSoundAndBrokenSegments) {
    struct Case {
        const char* name;
        Bytes data;
        int orientation;
    };
    Bytes truncated = exif({{0x0112, 3, 1, 6}});
    truncated.resize(truncated.size() - 8); // the entry cut in its value field
    Bytes bad_magic = exif({{0x0112, 3, 1, 6}});
    bad_magic[8] = '+';
    Bytes short_header = {'E', 'x', 'i', 'f', 0};
    Bytes jfif = exif({{0x0112, 3, 1, 6}});
    std::memcpy(jfif.data(), "JFIF", 4);
    const Case cases[] = {
        {"little-endian 6", exif({{0x0112, 3, 1, 6}}), 6},
        {"big-endian 8", exif({{0x0112, 3, 1, 8}}, false), 8},
        {"each value", exif({kWidth, {0x0112, 3, 1, 3}}), 3},
        {"after other tags", exif({kWidth, {0x0110, 2, 4, 0}, {0x0112, 3, 1, 5}}, false), 5},
        {"directory further on", exif({{0x0112, 3, 1, 7}}, true, 40), 7},
        {"as stored", exif({{0x0112, 3, 1, 1}}), 1},
        {"no orientation tag", exif({kWidth}), 0},
        {"value 0", exif({{0x0112, 3, 1, 0}}), 0},
        {"value 9", exif({{0x0112, 3, 1, 9}}), 0},
        {"value 65535", exif({{0x0112, 3, 1, 0xFFFF}}, false), 0},
        {"type LONG", exif({{0x0112, 4, 1, 6}}), 0},
        {"count 2", exif({{0x0112, 3, 2, 6}}), 0},
        {"directory past the end", exif({{0x0112, 3, 1, 6}}, true, 0xFFFFFFF0), 0},
        {"directory at 2^32 - 1", exif({}, true, 0xFFFFFFFF, 0), 0},
        {"directory inside the header", exif({{0x0112, 3, 1, 6}}, true, 2), 0},
        {"entry count past the end", exif({kWidth, {0x0112, 3, 1, 6}}, true, 8, 0xFFFF), 6},
        {"entry count past the end, tag missing", exif({kWidth}, true, 8, 0xFFFF), 0},
        {"entry cut short", truncated, 0},
        {"TIFF magic wrong", bad_magic, 0},
        {"header cut short", short_header, 0},
        {"not Exif", jfif, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(krv::exif::orientation(c.data.data(), c.data.size()), c.orientation) << c.name;
}

// A JPEG file with APP1 segments of the given data right after its SOI.
std::string with_app1(const std::string& path, const std::vector<Bytes>& segments,
                      const std::string& name) {
    const Bytes j = krvtest::read_file(path);
    Bytes out(j.begin(), j.begin() + 2);
    for (const Bytes& d : segments) {
        out.push_back(0xFF);
        out.push_back(0xE1);
        put(out, static_cast<std::uint32_t>(d.size() + 2), 2, false);
        out.insert(out.end(), d.begin(), d.end());
    }
    out.insert(out.end(), j.begin() + 2, j.end());
    return krvtest::write_temp(out, name);
}

struct Picture {
    krvtest::Image im;
    int x = 0, y = 0; // X and Y after the decode
    std::string message;
};

// A decode with kernel set `set` on `threads` threads.
Picture decode(const std::string& path, int half, int upright, Set set = Set::reference,
               int threads = 1) {
    krv::Decoder decoder;
    decoder.options.kernels = krv::kernels::table(set);
    decoder.options.threads = threads;
    Picture p;
    const win::HGLOBAL h = krv::djpeg(decoder, path.c_str(), 0, static_cast<std::int8_t>(half),
                                      static_cast<std::int8_t>(upright));
    if (h == 0) {
        p.message = decoder.message();
        return p;
    }
    p.im = krvtest::dib_indices(h);
    p.x = decoder.last.X;
    p.y = decoder.last.Y;
    win::GlobalFree(h);
    return p;
}

// Where orientation o puts pixel (x, y) of a picture of w x h.
void shown_at(int o, int w, int h, int x, int y, int& sx, int& sy) {
    const int X = w - 1, Y = h - 1;
    const int at[9][2] = {{x, y}, {x, y},     {X - x, y},     {X - x, Y - y}, {x, Y - y},
                          {y, x}, {Y - y, x}, {Y - y, X - x}, {y, X - x}};
    sx = at[o][0];
    sy = at[o][1];
}

// Every layout (grey, 4:2:0, 4:2:2 both ways, 4:4:4, R G B, progressive),
// full size and reduced, every kernel set in one thread and across three:
// the picture asked upright is the picture as stored, turned or mirrored
// pixel for pixel (the dither stays with the picture as stored), at the
// size as shown; without the asking, the file's own orientation, byte for
// byte the file without the segment.
TEST(Orientation, UprightIsTheStoredPictureTurned) {
    const std::string kData = std::string(WKRV_SOURCE_DIR) + "/tests/data/colour/";
    std::vector<std::string> files = {kData + "ladybird-2x2.jpg", kData + "dune-2x1.jpg",
                                      kData + "flower-1x2.jpg", kData + "logo-1x1.jpg"};
    for (const char* opts : {"-grayscale", "-rgb", "-progressive -sample 2x1,1x1,1x1"}) {
        const std::string f = krvtest::made_jpeg(77, 45, opts);
        if (!f.empty()) files.push_back(f);
    }
    std::vector<std::pair<Set, int>> runs = {{Set::reference, 1}};
    for (Set s : {Set::baseline, Set::avx2})
        if (krv::kernels::can_run(s)) runs.insert(runs.end(), {{s, 1}, {s, 3}});
    int n = 0;
    for (const std::string& f : files)
        for (int half : {0, 1, 2})
            for (const auto& [set, threads] : runs) {
                const Picture stored = decode(f, half, 1, set, threads);
                ASSERT_EQ(stored.message, "") << f;
                const int w = stored.im.w, h = stored.im.h;
                for (int o = 1; o <= 8; ++o) {
                    const std::string turned =
                        with_app1(f, {exif({{0x0112, 3, 1, static_cast<std::uint32_t>(o)}}, o % 2)},
                                  "o" + std::to_string(n++) + ".jpg");
                    const std::string what = f + " orientation " + std::to_string(o) + " size 1/" +
                                             std::to_string(1 << half) + " " +
                                             krv::kernels::name(set) + " threads " +
                                             std::to_string(threads);
                    const Picture plain = decode(turned, half, 0, set, threads);
                    EXPECT_EQ(plain.im.px, stored.im.px) << what;
                    const Picture up = decode(turned, half, 1, set, threads);
                    ASSERT_EQ(up.message, "") << what;
                    const bool sideways = o >= 5;
                    ASSERT_EQ(up.im.w, sideways ? h : w) << what;
                    ASSERT_EQ(up.im.h, sideways ? w : h) << what;
                    EXPECT_EQ(up.x, up.im.w) << what;
                    EXPECT_EQ(up.y, up.im.h) << what;
                    int wrong = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            int sx, sy;
                            shown_at(o, w, h, x, y, sx, sy);
                            wrong += up.im.at(sx, sy)[0] != stored.im.at(x, y)[0];
                        }
                    EXPECT_EQ(wrong, 0) << what;
                }
            }
}

// Segments that are not sound, and Exif data beside other APP1 segments:
// the first segment that gives an orientation decides; a broken one is
// passed over and the picture decoded as it would be without it.
TEST(Orientation, BrokenOrForeignSegmentsAreIgnored) {
    const std::string f = std::string(WKRV_SOURCE_DIR) + "/tests/data/colour/dune-2x1.jpg";
    const Picture stored = decode(f, 0, 1);
    ASSERT_EQ(stored.message, "");
    Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e'};
    Bytes cut = exif({{0x0112, 3, 1, 6}});
    cut.resize(20);
    const struct {
        const char* name;
        std::vector<Bytes> segments;
        int sideways; // 1: shown 6 (turned), 0: as stored
    } cases[] = {
        {"value 9", {exif({{0x0112, 3, 1, 9}})}, 0},
        {"directory past the end", {exif({{0x0112, 3, 1, 6}}, true, 0x7FFFFFF0)}, 0},
        {"cut short", {cut}, 0},
        {"huge entry count", {exif({kWidth}, false, 8, 0xFFFF)}, 0},
        {"empty segment", {Bytes{}}, 0},
        {"XMP, then Exif 6", {xmp, exif({{0x0112, 3, 1, 6}})}, 1},
        {"broken, then Exif 6", {cut, exif({{0x0112, 3, 1, 6}})}, 1},
        {"Exif 6, then Exif 8", {exif({{0x0112, 3, 1, 6}}), exif({{0x0112, 3, 1, 8}})}, 1},
    };
    for (const auto& c : cases) {
        const Picture p = decode(with_app1(f, c.segments, "broken.jpg"), 0, 1);
        ASSERT_EQ(p.message, "") << c.name;
        if (c.sideways) {
            ASSERT_EQ(p.im.w, stored.im.h) << c.name;
            EXPECT_EQ(p.im.at(p.im.w - 1, 0)[0], stored.im.at(0, 0)[0]) << c.name;
        } else {
            EXPECT_EQ(p.im.px, stored.im.px) << c.name;
        }
    }
}

} // namespace

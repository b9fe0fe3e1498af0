// The fast kernels of band scans against the plain decoder of progressive
// scans, which is their reference: the coefficient buffer must be the same
// after every scan, and the outcome (picture or message) the same, on real
// photos made progressive by jpegtran and by cjpeg with scan scripts of
// their own (refinements several bits deep, bands refined apart, restart
// intervals, which go across the threads), whole, damaged and cut short, at
// full size, half size (compact blocks) and in grey, in one thread and in
// three.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "decoder/jpg.h"
#include "decoder/progressive/coefficients.h"
#include "platform/kernel.h"
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_builder.h"

namespace {

using krv::kernels::Set;
using krvtest::Bytes;

// What one decode gives: the buffer after each scan, then the outcome.
struct Record {
    std::vector<std::vector<std::int16_t>> scans;
    Bytes dib;
    std::string message;
};

Record decode(Set s, int threads, const std::string& path, std::int8_t gray, std::int8_t half) {
    Record r;
    krv::Decoder decoder;
    decoder.options.kernels = krv::kernels::table(s);
    decoder.options.threads = threads;
    decoder.options.scan_done = [](void* ctx, const krv::Decode& d) {
        std::size_t n;
        const std::int16_t* e = krv::coef::Entries(d, n);
        static_cast<Record*>(ctx)->scans.emplace_back(e, e + n);
    };
    decoder.options.scan_ctx = &r;
    const win::HGLOBAL h = krv::djpeg(decoder, path.c_str(), gray, half);
    if (h == 0) {
        r.message = decoder.message();
        return r;
    }
    const auto* p = static_cast<const std::uint8_t*>(win::GlobalLock(h));
    r.dib.assign(p, p + win::GlobalSize(h));
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    return r;
}

// A crop of the real photo src through a command line that ends in a
// progressive encoder; empty where the command fails.
std::string made(const std::string& name, const std::string& src, const std::string& crop,
                 const std::string& encode) {
    const std::string out = krvtest::write_temp({}, name + ".jpg");
    const std::string cmd =
        "jpegtran -crop " + crop + " '" + src + "' | " + encode + " > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? out : std::string();
}

std::string script(const std::string& name, const std::string& text) {
    return krvtest::write_temp(Bytes(text.begin(), text.end()), name + ".txt");
}

struct Source {
    const char* name;
    const char* photo;
    const char* crop;
    std::string encode;
};

std::vector<Source> sources() {
    // Successive approximation three bits deep; bands refined apart, with a
    // DC refinement between AC scans.
    const std::string deep = script(
        "refine-deep", "0,1,2: 0 0 0 2; 0: 1 5 0 3; 0: 6 63 0 3; 1: 1 63 0 2; 2: 1 63 0 2;"
                       "0: 1 63 3 2; 0,1,2: 0 0 2 1; 0: 1 5 2 1; 0: 6 63 2 1; 1: 1 63 2 1;"
                       "2: 1 63 2 1; 0,1,2: 0 0 1 0; 0: 1 63 1 0; 1: 1 63 1 0; 2: 1 63 1 0;");
    const std::string bands =
        script("refine-bands", "0,1,2: 0 0 0 1; 0: 1 2 0 2; 0: 3 14 0 2; 0: 15 63 0 2; 1: 1 63 0 1;"
                               "2: 1 63 0 1; 0: 1 2 2 1; 0: 3 63 2 1; 0: 1 1 1 0; 0: 2 40 1 0;"
                               "0: 41 63 1 0; 1: 1 63 1 0; 2: 1 63 1 0; 0,1,2: 0 0 1 0;");
    const std::string grey = script("refine-grey", "0: 0 0 0 1; 0: 1 9 0 3; 0: 10 63 0 2;"
                                                   "0: 1 9 3 2; 0: 1 63 2 1; 0: 0 0 1 0;"
                                                   "0: 1 63 1 0;");
    // Four bits of successive approximation on every component.
    const std::string steps =
        script("refine-steps", "0,1,2: 0 0 0 3; 0: 1 63 0 4; 1: 1 63 0 4; 2: 1 63 0 4;"
                               "0: 1 63 4 3; 1: 1 63 4 3; 2: 1 63 4 3; 0,1,2: 0 0 3 2;"
                               "0: 1 63 3 2; 1: 1 63 3 2; 2: 1 63 3 2; 0,1,2: 0 0 2 1;"
                               "0: 1 63 2 1; 1: 1 63 2 1; 2: 1 63 2 1; 0,1,2: 0 0 1 0;"
                               "0: 1 63 1 0; 1: 1 63 1 0; 2: 1 63 1 0;");
    const std::string pnm = "djpeg -ppm | cjpeg -quality 92 ";
    return {
        {"jt-raindrops", "nature/RainDrops.jpg", "200x136+300+200", "jpegtran -progressive"},
        {"jt-elephants", "abstract/Elephants_5640x3172.jpg", "240x120+2600+1500",
         "jpegtran -progressive -restart 3"},
        {"cj-deep-420", "nature/RainDrops.jpg", "161x97+40+60",
         pnm + "-sample 2x2,1x1,1x1 -scans " + deep},
        {"cj-deep-444-rst", "nature/Dune.jpg", "130x90+500+300",
         pnm + "-sample 1x1,1x1,1x1 -restart 2B -scans " + deep},
        {"cj-bands-422", "abstract/Elephants_5640x3172.jpg", "177x83+3000+1200",
         pnm + "-sample 2x1,1x1,1x1 -scans " + bands},
        {"cj-grey", "nature/RainDrops.jpg", "150x101+700+400",
         "djpeg -ppm | cjpeg -grayscale -quality 97 -restart 1 -scans " + grey},
        // A smooth crop: end-of-band runs over many blocks, cut at the
        // restart marker of every MCU row.
        {"jt-smooth-rows", "nature/Aqua.jpg", "320x200+40+40", "jpegtran -progressive -restart 1"},
        {"cj-steps-444", "abstract/Elephants_5640x3172.jpg", "203x141+2500+1400",
         "djpeg -ppm | cjpeg -quality 98 -sample 1x1,1x1,1x1 -restart 7B -scans " + steps},
        {"cj-steps-420", "nature/Dune.jpg", "250x170+900+500",
         "djpeg -ppm | cjpeg -quality 85 -sample 2x2,1x1,1x1 -scans " + steps},
    };
}

// The file with a few of its bytes past the headers changed, or 0xFF
// pairs put in; from n = 8 on, cut short at a point further on each time.
std::string damaged(const std::string& path, int n) {
    Bytes b = krvtest::read_file(path);
    if (n >= 8) {
        b.resize(b.size() * static_cast<std::size_t>(30 + 15 * (n - 8)) / 100);
        return krvtest::write_temp(b, "damaged" + std::to_string(n) + ".jpg");
    }
    std::mt19937 rng(1000 + n);
    for (int i = 0; i < 1 + n % 3; ++i) {
        const std::size_t at = b.size() / 3 + rng() % (b.size() * 2 / 3 - 2);
        if (n % 2)
            b[at] = static_cast<std::uint8_t>(rng());
        else
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                     {0xFF, static_cast<std::uint8_t>(rng())});
    }
    return krvtest::write_temp(b, "damaged" + std::to_string(n) + ".jpg");
}

TEST(BandKernels, SameCoefficientsAfterEveryScan) {
    if (!krvtest::have_jpeg_tools()) GTEST_SKIP() << "needs libjpeg-turbo-progs";
    int fast_sets = 0, cases = 0;
    for (const Source& s : sources()) {
        const std::string photo = krvtest::photo(s.photo);
        if (photo.empty()) GTEST_SKIP() << "needs mate-backgrounds";
        const std::string path = made(s.name, photo, s.crop, s.encode);
        ASSERT_FALSE(path.empty()) << s.name;
        std::vector<std::string> files{path};
        for (int n = 0; n < 13; ++n)
            files.push_back(damaged(path, n));
        for (const std::string& f : files)
            for (const auto& [gray, half] : {std::pair<int, int>{0, 0}, {0, 1}, {1, 0}}) {
                const Record ref = decode(Set::reference, 1, f, gray, half);
                if (f == path) {
                    EXPECT_GT(ref.scans.size(), 5u) << s.name;
                }
                for (Set k : krv::kernels::kAllSets)
                    for (int threads : {1, 3}) {
                        if (k == Set::reference || !krv::kernels::can_run(k)) continue;
                        ++fast_sets;
                        SCOPED_TRACE(std::string(s.name) + " " + f + " " + krv::kernels::name(k) +
                                     " threads " + std::to_string(threads) + " gray " +
                                     std::to_string(gray) + " half " + std::to_string(half));
                        const Record r = decode(k, threads, f, gray, half);
                        ASSERT_EQ(r.scans.size(), ref.scans.size());
                        for (std::size_t i = 0; i < r.scans.size(); ++i)
                            ASSERT_TRUE(r.scans[i] == ref.scans[i]) << "after scan " << i;
                        EXPECT_EQ(r.message, ref.message);
                        EXPECT_TRUE(r.dib == ref.dib);
                        ++cases;
                    }
            }
    }
    if (fast_sets == 0) GTEST_SKIP() << "no fast kernel set runs on this processor";
    EXPECT_GT(cases, 0);
}

} // namespace

// wkrv-decode as scripts use it: exit codes, messages, and the BMP it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_builder.h"

namespace {

const std::string kTool = std::string(WKRV_BINARY_DIR) + "/wkrv-decode";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

int run(const std::string& args, std::string* err = nullptr) {
    const std::string e = krvtest::write_temp({}, "stderr.txt");
    const int st = std::system((kTool + " " + args + " 2>'" + e + "'").c_str());
    if (err) *err = krvtest::run_output("cat '" + e + "'");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// As run, and the peak memory of the command's processes in KiB.
int run_peak(const std::string& args, long& peak_kib) {
    const std::string cmd = kTool + " " + args;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return -1;
    peak_kib = ru.ru_maxrss;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string slurp(const std::string& p) {
    return krvtest::run_output("cat '" + p + "'");
}

TEST(Cli, UsageErrors) {
    for (const char* args :
         {"", "one.jpg", "a b c", "--bogus a.jpg b.bmp", "--scale 1/3 a.jpg b.bmp",
          "--scale a.jpg b.bmp", "a.jpg b.bmp --scale"}) {
        std::string err;
        EXPECT_EQ(run(args, &err), 2) << args;
        EXPECT_NE(err.find("usage: wkrv-decode"), std::string::npos);
    }
}

TEST(Cli, FailureWritesNoFileAndPrintsTheMessage) {
    const std::string in = krvtest::write_temp({0xFF, 0xD8, 0xFF, 0xC3}, "lossless.jpg");
    const std::string out = krvtest::write_temp({}, "x") + "-none.bmp";
    std::string err;
    EXPECT_EQ(run("'" + in + "' '" + out + "'", &err), 1);
    EXPECT_EQ(err, in + ": Marker c3 shouldn't be here!\n");
    EXPECT_FALSE(exists(out));
}

// A header that asks for a picture past WKRV_MAX_MEMORY fails at once with
// the out-of-memory message, before its data is read, and writes no file: a
// DIB too large, or a DIB and a coefficient buffer too large together (a
// progressive grey frame of 32752 x 32752 at half size: 268 MB and 670 MB).
// A value that is no count of MiB is said, and the system's share taken.
TEST(Cli, MemoryLimitFailsWithTheMessage) {
    krvtest::BitWriter w;
    w.dc_only_block();
    const krvtest::Bytes block = w.finish();
    const std::string small = krvtest::write_temp(
        krvtest::JpegBuilder().grey_headers(8, 8).raw(block).eoi().out, "small.jpg");
    const std::string huge = krvtest::write_temp(
        krvtest::JpegBuilder().grey_headers(32752, 32752).raw(block).eoi().out, "huge.jpg");
    const std::string progressive =
        krvtest::write_temp(krvtest::JpegBuilder()
                                .soi()
                                .dqt(0)
                                .dht_std()
                                .sof0(32752, 32752, {{1, 1, 1, 0}}, 0xC2)
                                .marker(0xDA)
                                .len16(8)
                                .raw({1, 1, 0x00, 0, 0, 0})
                                .raw(block)
                                .eoi()
                                .out,
                            "progressive.jpg");
    const struct {
        const char* limit;
        std::string in;
        const char* options;
        int rc;
        std::string err;
    } cases[] = {
        {"64", huge, "--full", 1, "out of memory...\n"},
        {"512", huge, "--full", 1, "out of memory...\n"},
        {"512", progressive, "--half", 1, "out of memory...\n"},
        {"64", small, "--full", 0, ""},
        {"lots", small, "--full", 0, "WKRV_MAX_MEMORY must be a number of MiB from 1 up\n"},
        {"0", small, "--full", 0, "WKRV_MAX_MEMORY must be a number of MiB from 1 up\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " " + c.in + " " + c.options);
        const std::string out = krvtest::write_temp({}, "x") + "-limit.bmp";
        setenv("WKRV_MAX_MEMORY", c.limit, 1);
        std::string err;
        const int rc = run(std::string(c.options) + " '" + c.in + "' '" + out + "'", &err);
        unsetenv("WKRV_MAX_MEMORY");
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(exists(out), c.rc == 0);
    }
}

// The BMP holds a 14-byte file header and then the DIB's own bytes, with zero
// padding at the row ends.
TEST(Cli, WritesTheDibAsABmpFile) {
    const std::string in = krvtest::made_jpeg(33, 17, "-sample 2x2,1x1,1x1");
    if (in.empty()) GTEST_SKIP();
    const struct {
        const char* opt;
        std::int8_t gray, half;
    } cases[] = {{"--full", 0, 0},      {"--half", 0, 1},      {"--gray --full", 1, 0},
                 {"--scale 1/4", 0, 2}, {"--scale 1/8", 0, 3}, {"--gray --scale 1/8", 1, 3},
                 {"--scale 1/2", 0, 1}, {"--scale 1", 0, 0}};
    for (const auto& c : cases) {
        const char* const opt = c.opt;
        const std::string out = krvtest::write_temp({}, "out.bmp");
        ASSERT_EQ(run(std::string(opt) + " '" + in + "' '" + out + "'"), 0) << opt;
        const std::string bmp = slurp(out);
        win::HGLOBAL h = krv::djpeg(krvtest::decoder(), in.c_str(), c.gray, c.half);
        ASSERT_NE(h, 0);
        const auto* dib = static_cast<const char*>(win::GlobalLock(h));
        win::BITMAPINFOHEADER bi;
        std::memcpy(&bi, dib, sizeof bi);
        const std::size_t head = 40 + 1024,
                          row = static_cast<std::size_t>(win::dib_row_bytes(bi.biWidth));
        ASSERT_EQ(bmp.size(), 14 + head + row * bi.biHeight);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        std::uint32_t size, offset;
        std::memcpy(&size, bmp.data() + 2, 4);
        std::memcpy(&offset, bmp.data() + 10, 4);
        EXPECT_EQ(size, bmp.size());
        EXPECT_EQ(offset, 14 + head);
        EXPECT_EQ(bmp.compare(14, head, dib, head), 0) << "header and colour table";
        for (int y = 0; y < bi.biHeight; ++y) {
            const std::size_t at = 14 + head + y * row;
            EXPECT_EQ(bmp.compare(at, bi.biWidth, dib + head + y * row, bi.biWidth), 0);
            for (std::size_t x = bi.biWidth; x < row; ++x)
                EXPECT_EQ(bmp[at + x], 0);
        }
        win::GlobalUnlock(h);
        win::GlobalFree(h);
        // The same bytes on standard output.
        EXPECT_EQ(krvtest::run_output(kTool + " " + opt + " '" + in + "' -"), bmp);
    }
}

TEST(Cli, AutoSizeHalvesLargePictures) {
    const std::string in = krvtest::made_jpeg(1101, 20, "-grayscale");
    if (in.empty()) GTEST_SKIP();
    const std::string out = krvtest::write_temp({}, "auto.bmp");
    ASSERT_EQ(run("'" + in + "' '" + out + "'"), 0);
    const std::string bmp = slurp(out);
    std::int32_t w, h;
    std::memcpy(&w, bmp.data() + 18, 4);
    std::memcpy(&h, bmp.data() + 22, 4);
    EXPECT_EQ(w, 550);
    EXPECT_EQ(h, 10);
}

// A file whose Exif data says "turn a quarter clockwise" (orientation 6):
// written as stored, unless --orient asks for it upright; upright, the same
// BMP at any thread count and into a file or a pipe.
TEST(Cli, OrientTurnsOnlyWhenAsked) {
    const std::string src = krvtest::made_jpeg(2400, 1600, "-sample 2x2,1x1,1x1");
    if (src.empty()) GTEST_SKIP();
    const krvtest::Bytes j = krvtest::read_file(src);
    // The segment right after the SOI.
    const krvtest::Bytes app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0, 'I', 'I',
                                 42,   0,    8, 0,  0,   0,   1,   0,   0x12, 1, 3,   0,
                                 1,    0,    0, 0,  6,   0,   0,   0,   0,    0, 0,   0};
    krvtest::Bytes f = app1;
    f.insert(f.begin(), j.begin(), j.begin() + 2);
    f.insert(f.end(), j.begin() + 2, j.end());
    const std::string in = krvtest::write_temp(f, "exif6.jpg");
    auto size_of = [](const std::string& bmp, std::int32_t& w, std::int32_t& h) {
        std::memcpy(&w, bmp.data() + 18, 4);
        std::memcpy(&h, bmp.data() + 22, 4);
    };
    const std::string out = krvtest::write_temp({}, "o.bmp");
    ASSERT_EQ(run("--full '" + in + "' '" + out + "'"), 0);
    EXPECT_EQ(slurp(out), krvtest::run_output(kTool + " --full '" + src + "' -"));
    std::int32_t w, h;
    ASSERT_EQ(run("--orient --full --threads 1 '" + in + "' '" + out + "'"), 0);
    const std::string upright = slurp(out);
    size_of(upright, w, h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 2400);
    ASSERT_EQ(run("--orient --full --threads 4 '" + in + "' '" + out + "'"), 0);
    EXPECT_EQ(slurp(out), upright);
    EXPECT_EQ(krvtest::run_output(kTool + " --orient --full '" + in + "' - | cat"), upright);
    ASSERT_EQ(run("--orient --scale 1/8 '" + in + "' '" + out + "'"), 0);
    size_of(slurp(out), w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 300);
}

} // namespace

// The finished rows are written while the decode goes on: the same file in
// the end, however the output is given and at any thread count, and nothing
// left of it where the decode fails after rows were written.
class CliEarlyRows : public ::testing::Test {
  protected:
    void SetUp() override {
        in_ = krvtest::made_jpeg(2400, 1600, "-quality 100 -sample 1x1,1x1,1x1");
        if (in_.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        ASSERT_GT(krvtest::read_file(in_).size(), std::size_t{1} << 20) << "several windows";
        // Into a pipe the BMP is written at the end.
        want_ = krvtest::write_temp({}, "want.bmp");
        ASSERT_EQ(run("--full --threads 1 '" + in_ + "' - | cat > '" + want_ + "'"), 0);
    }
    std::string in_, want_;
};

TEST_F(CliEarlyRows, TheSameFileHoweverTheOutputIsGiven) {
    for (const char* threads : {"1", "4"}) {
        const std::string out = krvtest::write_temp({}, "early.bmp");
        const std::string opts = std::string("--full --threads ") + threads + " '" + in_ + "' ";
        const std::string kept = krvtest::write_temp({'o', 'l', 'd'}, "kept.bmp");
        chmod(kept.c_str(), 0640);
        for (const std::string& args :
             {opts + "'" + out + "-new'", opts + "'" + kept + "'", opts + "- > '" + out + "'"}) {
            ASSERT_EQ(run(args), 0) << args;
        }
        for (const std::string& p : {out + "-new", kept, out})
            EXPECT_TRUE(krvtest::read_file(p) == krvtest::read_file(want_)) << p << threads;
        struct stat st;
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file replaced keeps its mode";
    }
}

// A DIB of many megabytes is written out part by part as its rows are
// final, and each part's pages are taken again for the rows still to come:
// the same file as one written at the end, in much less memory than the DIB.
TEST(CliPagesUsedAgain, TheSameFileInLessMemoryThanTheDib) {
    const std::string src = krvtest::photo("abstract/Elephants_5640x3172.jpg");
    if (src.empty() || !krvtest::have_jpeg_tools()) GTEST_SKIP() << "needs the mate photos";
    const std::string in = krvtest::write_temp({}, "elephants.jpg");
    ASSERT_EQ(std::system(("jpegtran -copy none '" + src + "' > '" + in + "'").c_str()), 0);
    const long dib_kib = 5640L * 3172 / 1024;
    for (const char* opts : {"--full --threads 1", "--gray --full --threads 1",
                             "--full --threads 4", "--half --threads 1"}) {
        const std::string args = std::string(opts) + " '" + in + "' ";
        const std::string want = krvtest::write_temp({}, "want.bmp");
        const std::string got = krvtest::write_temp({}, "got.bmp");
        long at_end = 0, early = 0;
        ASSERT_EQ(run_peak(args + "- | cat > '" + want + "'", at_end), 0) << opts;
        ASSERT_EQ(run_peak(args + "'" + got + "'", early), 0) << opts;
        EXPECT_TRUE(krvtest::read_file(got) == krvtest::read_file(want)) << opts;
        // At half size the DIB is a quarter as large: too small for parts
        // to move, and the same memory.  Under AddressSanitizer the block's
        // pages are the sanitizer's allocator's to keep, and peak memory
        // says nothing of them.
        if (std::strstr(opts, "half") || kSanitized) continue;
        EXPECT_LT(early, at_end - dib_kib / 2) << opts << ": the written rows' pages used again";
    }
    // Damaged data half way: the driver's reader takes the scan up after
    // parts have moved; whatever the decode makes of it, the file is the same.
    krvtest::Bytes bytes = krvtest::read_file(in);
    for (std::size_t i = 0; i < 64; ++i)
        bytes[bytes.size() / 2 + 97 * i] ^= 0x5A;
    const std::string bad = krvtest::write_temp(bytes, "damaged.jpg");
    for (const char* threads : {"1", "4"}) {
        const std::string args = std::string("--full --threads ") + threads + " '" + bad + "' ";
        const std::string want = krvtest::write_temp({}, "want.bmp");
        const std::string got = krvtest::write_temp({}, "got.bmp");
        std::string err_end, err_early;
        const int rc = run(args + "- 2>&1 > '" + want + "' | cat >&2", &err_end);
        EXPECT_EQ(run(args + "'" + got + "'", &err_early), rc) << threads;
        EXPECT_EQ(err_early, err_end) << threads;
        if (rc == 0) {
            EXPECT_TRUE(krvtest::read_file(got) == krvtest::read_file(want)) << threads;
        }
    }
}

TEST_F(CliEarlyRows, AFailureLeavesNothing) {
    krvtest::Bytes cut = krvtest::read_file(in_);
    cut.resize(cut.size() * 3 / 4);
    const std::string bad = krvtest::write_temp(cut, "cut.jpg");
    const std::string kept = krvtest::write_temp({'o', 'l', 'd'}, "kept.bmp");
    const std::string out = krvtest::write_temp({'h', 'i'}, "appended.bmp");
    const std::string opts = "--full --threads 4 '" + bad + "' ";
    std::string err;
    EXPECT_EQ(run(opts + "'" + kept + "'", &err), 1);
    EXPECT_EQ(err, "Unexpected EOF " + bad + "...\n");
    EXPECT_EQ(slurp(kept), "old");
    EXPECT_EQ(krvtest::run_output("ls '" + kept + "'.* 2>/dev/null"), "") << "no new file left";
    EXPECT_EQ(run(opts + "- > '" + out + "'"), 1);
    EXPECT_EQ(slurp(out), "") << "standard output cut back";
    const std::string more = krvtest::write_temp({'h', 'i'}, "more.bmp");
    EXPECT_EQ(run(opts + "- >> '" + more + "'"), 1);
    EXPECT_EQ(slurp(more), "hi");
}

// wkrv-decode as scripts use it: exit codes, messages, and the BMP it writes.
#include <gtest/gtest.h>

#include <csignal>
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

const std::string kTool = WKRV_DECODE;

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
// A cross build's tests run wkrv-decode under an emulator, whose peak memory
// is the emulator's own.
constexpr bool kEmulated = sizeof(WKRV_EMULATOR) > 1;

int run(const std::string& args, std::string* err = nullptr) {
    const std::string e = krvtest::write_temp({}, "stderr.txt");
    const int st = std::system((kTool + " " + args + " 2>'" + e + "'").c_str());
    if (err) *err = krvtest::run_output("cat '" + e + "'");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// As run, and the peak memory of the command's processes in KiB, measured
// from a small process of its own: one forked from this test would count
// this test's memory as its peak.
int run_peak(const std::string& args, long& peak_kib) {
    const std::string peak = krvtest::write_temp({}, "peak.txt");
    // A program of the build: under an emulator in a cross build.
    const std::string cmd = std::string(WKRV_EMULATOR) + " " + WKRV_BINARY_DIR +
                            "/wkrv-peak-rss '" + peak + "' \"" + kTool + " " + args + "\"";
    const int st = std::system(cmd.c_str());
    std::FILE* f = std::fopen(peak.c_str(), "r");
    if (f == nullptr || std::fscanf(f, "%ld", &peak_kib) != 1) peak_kib = -1;
    if (f != nullptr) std::fclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string slurp(const std::string& p) {
    return krvtest::run_output("cat '" + p + "'");
}

// As run, in folder `dir`, with the files the command writes limited to
// `limit` bytes (0: no limit): a write past it fails (EFBIG), as on a full
// disk.
int run_in(const std::string& dir, const std::string& args, rlim_t limit, std::string& err) {
    const std::string e = krvtest::write_temp({}, "stderr.txt");
    const std::string cmd = "cd '" + dir + "' && " + kTool + " " + args + " 2>'" + e + "'";
    const pid_t pid = fork();
    if (pid == 0) {
        if (limit != 0) {
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
    err = slurp(e);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Names, kinds and link counts of the files under dir, and their contents.
std::string listing(const std::string& dir) {
    return krvtest::run_output("cd '" + dir +
                               "' && find . -printf '%p %y %n %l\\n' | sort && cat $(find . "
                               "-type f | sort) 2>/dev/null | md5sum");
}

TEST(Cli, UsageErrors) {
    for (const char* args :
         {"", "one.jpg", "a b c", "--bogus a.jpg b.bmp", "-- a.jpg", "--scale 1/3 a.jpg b.bmp",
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

// "--" ends the options: names that begin with "-" are files after it.
TEST(Cli, DoubleDashEndsTheOptions) {
    krvtest::JpegBuilder b;
    b.grey_headers(16, 8);
    krvtest::BitWriter w;
    w.dc_block(40);
    w.dc_block(-40);
    b.raw(w.finish()).eoi();
    const std::string in = krvtest::write_temp(b.out, "dash.jpg");
    const std::string dir = krvtest::temp_folder();
    const std::string want = krvtest::write_temp({}, "dash-want.bmp");
    ASSERT_EQ(run("'" + in + "' '" + want + "'"), 0);
    ASSERT_EQ(std::system(("cp '" + in + "' '" + dir + "/--gray'").c_str()), 0);
    std::string err;
    ASSERT_EQ(run_in(dir, "-- --gray -x.bmp", 0, err), 0) << err;
    EXPECT_TRUE(krvtest::read_file(dir + "/-x.bmp") == krvtest::read_file(want));
}

// Replacing a file never loses it: where the write fails (the files limited
// to 1 MiB, the BMP 1.1 MB), the folder holds what it held before, links and
// all, and nothing else; where it succeeds, the file named is replaced (for a
// link, the file it names, the link kept) or appended to as the shell asked.
// A file of several names is refused.
TEST(Cli, ReplacingNeverLosesTheOldFile) {
    krvtest::JpegBuilder b;
    b.grey_headers(1024, 1088);
    krvtest::BitWriter w;
    for (int i = 0; i < 128 * 136; ++i)
        w.dc_block(i % 128 == 0 ? 0 : (i % 3) * 8 - 8);
    b.raw(w.finish()).eoi();
    const std::string in = krvtest::write_temp(b.out, "big.jpg");
    const std::string want = krvtest::write_temp({}, "big-want.bmp");
    ASSERT_EQ(run("--full '" + in + "' - | cat > '" + want + "'"), 0);
    const std::string bmp = slurp(want);
    ASSERT_GT(bmp.size(), std::size_t{1} << 20);
    struct Case {
        const char* setup;   // run in the case's folder, where old.bmp holds "old"
        const char* output;  // the command line's output, as written there
        const char* refused; // the message's end where it is refused
        const char* written; // the file that holds the BMP where it is written
        const char* old;     // old.bmp then
    };
    const std::string kBmp = "BMP";
    const Case cases[] = {
        {"", "old.bmp", nullptr, "old.bmp", "BMP"},
        {"", "new.bmp", nullptr, "new.bmp", "old"},
        {"ln -s old.bmp link.bmp", "link.bmp", nullptr, "old.bmp", "BMP"},
        {"mkdir sub && ln -s ../old.bmp sub/one && ln -s sub/one link.bmp", "link.bmp", nullptr,
         "old.bmp", "BMP"},
        {"ln -s none.bmp link.bmp", "link.bmp", nullptr, "none.bmp", "old"},
        {"ln old.bmp other.bmp", "old.bmp",
         "it has other names (hard links); remove it first or write to another name\n", "", "old"},
        {"", "- >> old.bmp", nullptr, "", "oldBMP"},
        {"", "- > new.bmp", nullptr, "new.bmp", "old"},
    };
    int n = 0;
    for (const Case& c : cases)
        for (const char* threads : {"1", "4"})
            for (const rlim_t limit : {rlim_t{1} << 20, rlim_t{0}}) {
                const std::string dir = krvtest::temp_folder() + "/replace" + std::to_string(n++);
                const std::string at = std::string(" (") + c.setup + " " + c.output + ", threads " +
                                       threads + (limit ? ", write fails)" : ")");
                ASSERT_EQ(std::system(("mkdir '" + dir + "' && cd '" + dir + "' && cp '" + in +
                                       "' in.jpg && printf old > old.bmp && " +
                                       (c.setup[0] ? c.setup : "true"))
                                          .c_str()),
                          0)
                    << at;
                const std::string before = listing(dir);
                std::string err;
                const int rc =
                    run_in(dir, std::string("--full --threads ") + threads + " in.jpg " + c.output,
                           limit, err);
                if (c.refused != nullptr || limit != 0) {
                    EXPECT_EQ(rc, 1) << at;
                    const std::string end = c.refused ? c.refused : "\n";
                    EXPECT_EQ(err.rfind("wkrv-decode: can't write ", 0), 0u) << err << at;
                    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), end.size())), end) << at;
                    // The shell itself makes a file given with ">" (empty).
                    if (std::strstr(c.output, "> new.bmp")) {
                        EXPECT_EQ(slurp(dir + "/new.bmp"), "") << at;
                        std::remove((dir + "/new.bmp").c_str());
                    }
                    EXPECT_EQ(listing(dir), before) << "as it was" << at;
                    continue;
                }
                EXPECT_EQ(rc, 0) << err << at;
                const std::string old = c.old;
                const std::size_t at_bmp = old.find(kBmp);
                const std::string expect =
                    at_bmp == std::string::npos ? old : old.substr(0, at_bmp) + bmp;
                EXPECT_TRUE(slurp(dir + "/old.bmp") == expect) << at;
                if (c.written[0] != 0) {
                    EXPECT_TRUE(slurp(dir + "/" + c.written) == bmp) << c.written << at;
                }
                if (std::strstr(c.setup, "ln -s")) {
                    struct stat st;
                    EXPECT_EQ(lstat((dir + "/link.bmp").c_str(), &st), 0);
                    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays" << at;
                }
                EXPECT_EQ(krvtest::run_output("cd '" + dir + "' && find . -name '*.bmp.*'"), "")
                    << "no new file left" << at;
            }
}

// An output that is the input file is refused, however it is named; a
// device is written as it is, and a failed write to it leaves it there.
TEST(Cli, OutputsThatAreNotReplaced) {
    const std::string in = krvtest::made_jpeg(33, 17, "-sample 2x2,1x1,1x1");
    if (in.empty()) GTEST_SKIP();
    const std::string dir = krvtest::temp_folder() + "/special";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && cp '" + in + "' '" + dir +
                           "/in.jpg' && ln -sf in.jpg '" + dir + "/link.jpg' && ln -f '" + dir +
                           "/in.jpg' '" + dir + "/same.jpg'")
                              .c_str()),
              0);
    const std::string before = listing(dir);
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"in.jpg in.jpg", "wkrv-decode: can't write in.jpg: it is the input file\n"},
        {"in.jpg ./in.jpg", "wkrv-decode: can't write ./in.jpg: it is the input file\n"},
        {"in.jpg link.jpg", "wkrv-decode: can't write link.jpg: it is the input file\n"},
        {"in.jpg same.jpg", "wkrv-decode: can't write same.jpg: it is the input file\n"},
        {"link.jpg in.jpg", "wkrv-decode: can't write in.jpg: it is the input file\n"},
        {"in.jpg - 1<>in.jpg", "wkrv-decode: can't write -: standard output is the input file\n"},
        {"in.jpg /dev/full", "wkrv-decode: can't write /dev/full\n"},
        {"in.jpg - > /dev/full", "wkrv-decode: can't write -\n"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run_in(dir, c.args, 0, err), 1) << c.args;
        EXPECT_EQ(err, c.message) << c.args;
        EXPECT_EQ(listing(dir), before) << c.args;
        struct stat st;
        EXPECT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) << c.args;
    }
    std::string err;
    EXPECT_EQ(run_in(dir, "in.jpg /dev/null", 0, err), 0) << err;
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
    const std::string rst = krvtest::write_temp({}, "elephants-rst.jpg");
    ASSERT_EQ(std::system(("jpegtran -copy none '" + src + "' > '" + in + "'").c_str()), 0);
    // A restart marker after every MCU: each interval a piece of work.
    ASSERT_EQ(
        std::system(("jpegtran -copy none -restart 1B '" + src + "' > '" + rst + "'").c_str()), 0);
    const long dib_kib = 5640L * 3172 / 1024;
    const struct {
        const char* opts;
        const std::string& file;
    } rows[] = {
        {"--full --threads 1", in}, {"--gray --full --threads 1", in}, {"--full --threads 4", in},
        {"--half --threads 1", in}, {"--full --threads 5", rst},       {"--full --threads 1", rst},
    };
    for (const auto& row : rows) {
        const char* const opts = row.opts;
        SCOPED_TRACE(row.file);
        const std::string args = std::string(opts) + " '" + row.file + "' ";
        const std::string want = krvtest::write_temp({}, "want.bmp");
        const std::string got = krvtest::write_temp({}, "got.bmp");
        long at_end = 0, early = 0;
        ASSERT_EQ(run_peak(args + "- | cat > '" + want + "'", at_end), 0) << opts;
        ASSERT_EQ(run_peak(args + "'" + got + "'", early), 0) << opts;
        ASSERT_TRUE(early > 0 && at_end > 0) << "peaks measured";
        EXPECT_TRUE(krvtest::read_file(got) == krvtest::read_file(want)) << opts;
        // At half size the DIB is a quarter as large: too small for parts
        // to move, and the same memory.  Under AddressSanitizer the block's
        // pages are the sanitizer's allocator's to keep, and peak memory
        // says nothing of them.
        if (std::strstr(opts, "half") || kSanitized || kEmulated) continue;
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
    if (kEmulated) GTEST_SKIP() << "the files compared; peak memory under an emulator is its own";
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

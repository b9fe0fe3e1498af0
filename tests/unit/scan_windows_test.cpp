// A progressive scan decoded beside the driver reads its bytes through a
// window of its own: every interval's bytes must come out unstuffed and
// whole wherever the window's edges fall (on a stuffed pair, on a restart
// marker, right where the scan ends), and a decode through small windows
// must give the bytes of one thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/kernels.h"
#include "decoder/jpg.h"
#include "decoder/progressive/scan_window.h"
#include "platform/kernel.h"
#include "tests/support/decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/image.h"
#include "tests/support/jpeg_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using krv::coef::Scan_window;

// What a scan's bytes hold: each interval's unstuffed bytes and the code
// of the marker after it (0 for the scan's end).
struct Intervals {
    std::vector<Bytes> data;
    std::vector<std::uint8_t> codes;
    bool operator==(const Intervals&) const = default;
};

// The bytes of a scan: `n` intervals of `len` bytes each, a stuffed pair
// every `ff` bytes (none where 0), and after them `tail` (a marker, or
// nothing: the file ends).
struct Made {
    Bytes file;
    Intervals want;
};
Made make_scan(std::size_t n, std::size_t len, std::size_t ff, const Bytes& tail) {
    Made m;
    unsigned r = 7;
    for (std::size_t i = 0; i < n; ++i) {
        Bytes data;
        for (std::size_t k = 0; k < len; ++k) {
            r = r * 1103515245u + 12345u;
            auto b = static_cast<std::uint8_t>(r >> 16);
            if (b == 0xFF) b = 0x7F;
            if (ff != 0 && k % ff == ff - 1) b = 0xFF;
            data.push_back(b);
            m.file.push_back(b);
            if (b == 0xFF) m.file.push_back(0x00);
        }
        m.want.data.push_back(data);
        const bool last = i + 1 == n;
        const auto code = static_cast<std::uint8_t>(last ? 0 : 0xD0 + i % 8);
        m.want.codes.push_back(code);
        if (!last) {
            m.file.push_back(0xFF);
            m.file.push_back(code);
        }
    }
    m.file.insert(m.file.end(), tail.begin(), tail.end());
    return m;
}

// The intervals as a kernel reads them: `step` bytes between blocks, the
// window read on whenever the reader reaches its check point.
Intervals read_all(int fd, std::size_t window, std::size_t step) {
    Intervals got;
    Scan_window w;
    if (!w.open(fd, 0, window)) return got;
    for (;;) {
        if (!w.begin_interval()) return got;
        const std::uint8_t* p = w.data();
        const std::uint8_t* limit = p + w.size();
        const std::uint8_t* near = w.near();
        Bytes data;
        for (;;) {
            if (near != nullptr && p >= near && !w.refill(p, limit, near)) return got;
            if (p == limit && near == nullptr) break;
            const std::size_t k = std::min<std::size_t>(step, static_cast<std::size_t>(limit - p));
            data.insert(data.end(), p, p + k);
            p += k;
        }
        got.data.push_back(data);
        got.codes.push_back(w.end_code());
        if (w.end_code() == 0) return got;
        w.pass_marker();
    }
}

TEST(ScanWindow, GivesEveryIntervalWholeWhereverTheEdgesFall) {
    const Bytes eoi = {0xFF, 0xD9}, fill = {0xFF, 0xFF, 0xD9}, lone_ff = {0xFF};
    struct Case {
        const char* what;
        std::size_t n, len, ff;
        Bytes tail;
    };
    const Case cases[] = {
        {"one interval, no 0xFF, then EOI", 1, 9000, 0, eoi},
        {"stuffed pairs everywhere", 1, 9000, 3, eoi},
        {"stuffed pair after every byte", 1, 6000, 1, eoi},
        {"restart markers, short intervals", 40, 150, 7, eoi},
        {"restart markers, intervals of a window or more", 5, 5000, 11, eoi},
        {"empty intervals", 9, 0, 0, eoi},
        {"the file ends", 3, 3000, 5, {}},
        {"the file ends on a lone 0xFF", 2, 3000, 0, lone_ff},
        {"fill bytes before the marker", 2, 3000, 0, fill},
    };
    for (const Case& c : cases) {
        const Made m = make_scan(c.n, c.len, c.ff, c.tail);
        const std::string path = krvtest::write_temp(m.file, "scan_window.bin");
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Every alignment of the window's edges on the bytes, over a range
        // of the least window.
        for (std::size_t window = Scan_window::kLeast; window < Scan_window::kLeast + 40; ++window)
            for (const std::size_t step : {std::size_t{1}, std::size_t{97}})
                EXPECT_TRUE(read_all(fd, window, step) == m.want)
                    << c.what << ": window " << window << " step " << step;
        EXPECT_TRUE(read_all(fd, std::size_t{1} << 18, 97) == m.want) << c.what;
        close(fd);
    }
}

using krvtest::Decoded;

Decoded decode(const std::string& path, krv::kernels::Set set, int threads, std::size_t window,
               int gray, int half) {
    krv::Options o = krvtest::decoder().options;
    o.kernels = krv::kernels::table(set);
    o.threads = threads;
    o.scan_window = window;
    return krvtest::decode_with(o, path, gray, half);
}

TEST(ScanWindows, SmallWindowsGiveTheBytesOfOneThread) {
    using krv::kernels::Set;
    std::vector<Set> sets;
    for (Set s : krv::kernels::kAllSets)
        if (s != Set::reference && krv::kernels::can_run(s)) sets.push_back(s);
    if (sets.empty()) GTEST_SKIP() << "no fast kernel set runs here";
    const char* const kSources[] = {
        "-progressive",
        "-progressive -quality 100 -sample 1x1,1x1,1x1",
        "-progressive -restart 1",
        "-progressive -restart 2B -sample 2x1,1x1,1x1",
        "-progressive -grayscale",
    };
    for (const char* cjpeg : kSources) {
        const std::string path = krvtest::made_jpeg(640, 960, cjpeg);
        if (path.empty()) GTEST_SKIP() << "needs libjpeg-turbo-progs and mate-backgrounds";
        for (const auto& [gray, half] : {std::pair{0, 0}, {0, 1}, {1, 0}}) {
            const Decoded want =
                decode(path, Set::reference, 1, std::size_t{256} << 10, gray, half);
            ASSERT_TRUE(want.message.empty()) << want.message;
            for (const std::size_t window : {std::size_t{0}, std::size_t{4099}, std::size_t{50000}})
                for (int threads : {2, 5})
                    EXPECT_TRUE(decode(path, sets.back(), threads, window, gray, half) == want)
                        << cjpeg << " gray " << gray << " half " << half << " window " << window
                        << " threads " << threads;
        }
    }
}

} // namespace

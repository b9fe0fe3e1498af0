// Whole-file decodes: our decoder next to libjpeg-turbo's library on the same
// photos in the same process, with the settings that make the two do the same
// job:
//   full colour  - one-pass ordered-dither quantisation to 240 colours, no
//                  fancy upsampling (djpeg -colors 240 -onepass -dither ordered
//                  -nosmooth);
//   half colour  - the same at scale 1/2;
//   grey         - luminance only (out_color_space JCS_GRAYSCALE), full size.
// Both sides open and read the file in every iteration and produce the whole
// picture in memory (our DIB; for libjpeg a buffer of the same row layout).
// The counter MP counts source megapixels (width x height of the photo) per second in every
// mode, so the rate of a half-size row compares with its full-size row.
//
// After the usual table the run prints each of our rows as a ratio to the
// libjpeg row of the same photo and mode (below 1.0: we are faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/jpeglib_file.h"
#include "decoder/jpg.h"
#include "platform/kernel.h"

namespace {

std::string dataDir() {
    if (const char* d = std::getenv("WKRV_BENCH_DATA")) return d;
    return WKRV_BENCH_DATA;
}

struct Photo {
    const char* name; // file in the data directory
};
const Photo kPhotos[] = {{"ele411.jpg"},  {"ele422.jpg"},    {"ele15mp.jpg"},
                         {"ele23mp.jpg"}, {"RainDrops.jpg"}, {"eleprog.jpg"}};

enum class Mode { FullColour, HalfColour, Grey };
struct ModeInfo {
    Mode mode;
    const char* name;
};
const ModeInfo kModes[] = {
    {Mode::FullColour, "full"}, {Mode::HalfColour, "half"}, {Mode::Grey, "grey"}};

// The photo's size from its header, for the MP/s counter.
bool photoSize(const std::string& path, long& pixels) {
    JpegFile j(path);
    if (!j) return false;
    pixels = static_cast<long>(j->image_width) * j->image_height;
    return true;
}

void ours(benchmark::State& state, const std::string& path, Mode mode) {
    long pixels = 0;
    if (!photoSize(path, pixels)) {
        state.SkipWithError(("missing " + path + " (run bench/make-data.sh)").c_str());
        return;
    }
    const std::int8_t gray = mode == Mode::Grey ? 1 : 0;
    const std::int8_t half = mode == Mode::HalfColour ? 1 : 0;
    krv::Decoder decoder;
    for ([[maybe_unused]] auto _ : state) {
        win::HGLOBAL dib = krv::djpeg(decoder, path.c_str(), gray, half);
        if (!dib) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(dib);
        win::GlobalFree(dib);
    }
    state.counters["MP"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void libjpeg(benchmark::State& state, const std::string& path, Mode mode) {
    long pixels = 0;
    if (!photoSize(path, pixels)) {
        state.SkipWithError(("missing " + path + " (run bench/make-data.sh)").c_str());
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        JpegFile j(path);
        jpeg_decompress_struct& c = *j;
        c.do_fancy_upsampling = FALSE;
        if (mode == Mode::Grey) {
            c.out_color_space = JCS_GRAYSCALE;
        } else {
            c.quantize_colors = TRUE;
            c.desired_number_of_colors = 240;
            c.two_pass_quantize = FALSE;
            c.dither_mode = JDITHER_ORDERED;
        }
        if (mode == Mode::HalfColour) {
            c.scale_num = 1;
            c.scale_denom = 2;
        }
        jpeg_start_decompress(&c);
        // One byte per pixel in every mode; rows padded to 4 bytes as in a DIB.
        const std::size_t row = (c.output_width * c.output_components + 3u) & ~3u;
        std::unique_ptr<JSAMPLE[]> image(new JSAMPLE[row * c.output_height]);
        while (c.output_scanline < c.output_height) {
            JSAMPROW rows[1] = {image.get() + row * c.output_scanline};
            jpeg_read_scanlines(&c, rows, 1);
        }
        jpeg_finish_decompress(&c);
        benchmark::DoNotOptimize(image.get());
    }
    state.counters["MP"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The console table, then a ratio per pair: ours / libjpeg, by real time,
// using the median when repetitions were asked for.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.error_occurred || name.rfind("decode/", 0) != 0) continue;
            const double seconds =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.run_type == Run::RT_Iteration)
                single_[name] = seconds;
            else if (r.aggregate_name == "median")
                median_[name] = seconds;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        std::map<std::string, double> times = single_;
        for (const auto& [name, t] : median_)
            times[name] = t;
        for (const auto& [name, t] : times) {
            const std::string suffix = "/wkrv";
            if (name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string base = name.substr(0, name.size() - suffix.size());
            const auto other = times.find(base + "/libjpeg");
            if (other == times.end() || other->second <= 0) continue;
            if (!header) {
                std::printf("\n%-32s %12s %12s %8s\n", "ratio wkrv / libjpeg", "wkrv ms",
                            "libjpeg ms", "ratio");
                header = true;
            }
            std::printf("%-32s %12.1f %12.1f %8.2f\n", base.c_str(), 1e3 * t, 1e3 * other->second,
                        t / other->second);
        }
        std::fflush(stdout);
    }

  private:
    // Seconds per iteration, of the single runs and of the medians.
    std::map<std::string, double> single_, median_;
};

} // namespace

int main(int argc, char** argv) {
    for (const Photo& p : kPhotos)
        for (const ModeInfo& m : kModes) {
            const std::string path = dataDir() + "/" + p.name;
            const std::string base = std::string("decode/") + p.name + "/" + m.name;
            benchmark::RegisterBenchmark((base + "/wkrv").c_str(), ours, path, m.mode)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((base + "/libjpeg").c_str(), libjpeg, path, m.mode)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(isatty(fileno(stdout)) ? RatioReporter::OO_ColorTabular
                                                  : RatioReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// The next picture at once: what the key that goes to the next picture waits
// for before the viewer has the DIB to show, for a 23 MP photo (ele23mp.jpg)
// at the viewer's automatic size:
//   decode       - without a decode ahead: the whole decode;
//   ahead_ready  - the user was idle long enough: the picture decoded ahead
//                  is handed over (with the check that its file is as read);
//   ahead_early  - the key comes as the decode ahead begins: the rest of it.
// Painting comes on top in the viewer (bench/viewer_open.py measures Open to
// painted).  Times per key, in milliseconds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "shell/ahead.h"

namespace {

std::string photo() {
    const char* d = std::getenv("WKRV_BENCH_DATA");
    return std::string(d ? d : WKRV_BENCH_DATA) + "/ele23mp.jpg";
}

void decode(benchmark::State& state) {
    krv::Decoder decoder;
    const std::string path = photo();
    for (auto _ : state) {
        const win::HGLOBAL h = krv::djpeg(decoder, path.c_str(), 0, -1);
        if (h == 0) {
            state.SkipWithError(decoder.message());
            break;
        }
        win::GlobalFree(h);
    }
}

void ahead(benchmark::State& state, bool ready) {
    wkrv::DecodeAhead a;
    const wkrv::DecodeAsk ask{photo(), 0, -1, 0};
    for (auto _ : state) {
        state.PauseTiming();
        a.start(ask);
        if (ready) a.settle();
        state.ResumeTiming();
        wkrv::Decoded d;
        if (!a.take(ask, d) || d.dib == 0) {
            state.SkipWithError("no picture ahead");
            break;
        }
        state.PauseTiming();
        win::GlobalFree(d.dib);
        state.ResumeTiming();
    }
}

BENCHMARK(decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK_CAPTURE(ahead, ahead_ready, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);
BENCHMARK_CAPTURE(ahead, ahead_early, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

} // namespace

BENCHMARK_MAIN();

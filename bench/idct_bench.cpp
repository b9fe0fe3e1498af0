// The inverse DCTs alone, on the dequantised blocks of real photos: the
// coefficients are read with libjpeg's coefficient reader and dequantised as
// our block decoding does (16-bit products; for the 4x4 transform also
// divided by 8).  Blocks without AC coefficients are left out, as they never
// reach the transforms.  RainDrops is a high-quality photo whose blocks are
// nearly all full; Garden and Wood, like most photos, have mostly blocks whose
// coefficients lie in the low-frequency corner.
//
// Each iteration copies one block into place and transforms it, cycling
// through the photo's blocks; the copy is part of the time.  Every kernel set
// is measured (those that the processor runs).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "common/kernels.h"
#include "idct/2d.h"

namespace {

using Block = std::array<std::int16_t, 64>;

// Up to `limit` blocks with AC data, spread evenly over the photo's components.
std::vector<Block> photoBlocks(const std::string& path, bool quarter, std::size_t limit = 4096) {
    std::vector<Block> all;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return all;
    jpeg_decompress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    jvirt_barray_ptr* coefs = jpeg_read_coefficients(&c);
    for (int ci = 0; ci < c.num_components; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        const JQUANT_TBL* q = comp.quant_table;
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY row = c.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c),
                                                        coefs[ci], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
                const JCOEF* in = row[0][bx];
                bool ac = false;
                for (int k = 1; k < 64; ++k)
                    ac = ac || in[k] != 0;
                if (!ac) continue;
                // libjpeg keeps coefficients and tables in natural order.
                Block b;
                for (int k = 0; k < 64; ++k) {
                    auto v = static_cast<std::int16_t>(in[k] * q->quantval[k]);
                    if (quarter) v = static_cast<std::int16_t>(v >> 3);
                    b[k] = v;
                }
                all.push_back(b);
            }
        }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    if (all.size() <= limit) return all;
    std::vector<Block> some;
    for (std::size_t i = 0; i < limit; ++i)
        some.push_back(all[i * all.size() / limit]);
    return some;
}

void transform(benchmark::State& state, void (*fidct)(std::int16_t*), std::string path,
               bool quarter) {
    const std::vector<Block> blocks = photoBlocks(path, quarter);
    if (blocks.empty()) {
        state.SkipWithError(("no blocks from " + path).c_str());
        return;
    }
    alignas(16) Block work;
    std::size_t i = 0;
    for (auto _ : state) {
        work = blocks[i];
        fidct(work.data());
        benchmark::DoNotOptimize(work);
        benchmark::ClobberMemory();
        if (++i == blocks.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

const char* const kPhotos[] = {"nature/RainDrops.jpg", "nature/Garden.jpg", "nature/Wood.jpg"};

} // namespace

int main(int argc, char** argv) {
    using krv::kernels::Set;
    for (Set s : krv::kernels::kAllSets) {
        if (!krv::kernels::can_run(s)) continue;
        const krv::kernels::Table& set = *krv::kernels::table(s);
        for (const char* p : kPhotos) {
            const std::string path = std::string("/usr/share/backgrounds/mate/") + p;
            const std::string name = std::string(p).substr(std::string(p).find('/') + 1);
            const std::string tail = std::string("/") + krv::kernels::name(s) + "/" + name;
            benchmark::RegisterBenchmark(("fidct8x8" + tail).c_str(), transform, set.idct8x8, path,
                                         false);
            benchmark::RegisterBenchmark(("fidct4x4" + tail).c_str(), transform, set.idct4x4, path,
                                         true);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

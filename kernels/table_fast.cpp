// The table of entries of the fast kernel set this source is built for, and
// whether the processor runs it; outside the set's region, so that neither
// is built for a newer processor than the one that asks.
#include "common/kernel_set.h"

#include "common/kernels.h"
#include "decoder/entropy/block.h"
#include "decoder/entropy/span_kernels.h"
#include "decoder/progressive/band_kernels.h"
#include "idct/2d.h"
#include "output/writers.h"

namespace krv::KRV_SET {

extern const kernels::Table table;
const kernels::Table table = {kernels::Set::KRV_SET,
                              Decode_Block,
                              decode_coefficients,
                              reconstruct,
                              fidct8x8,
                              fidct4x4,
                              fidct2x2,
                              writers,
                              parse,
                              decode_span,
                              replay_span,
                              kBlockLanes,
                              fidct8x8Lanes,
                              fidct4x4Lanes,
                              exactProducts,
                              band_first,
                              refine,
                              band_span,
                              dc_span,
                              dc_refine};

bool runs_here();
bool runs_here() {
    return KRV_SET_RUNS_HERE;
}

} // namespace krv::KRV_SET

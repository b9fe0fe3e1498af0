// The restart intervals of a band's scan (T.81 G.1.2.2, G.1.2.3) across the
// threads of the frame: each interval starts from a known state (no
// end-of-band run, the bits reset) and codes blocks of its own, so that the
// intervals whose bytes a window of the scan holds whole are decoded at
// once.  An interval in which the decode meets what the driver's reader
// would report as an error is put back as it was; it and those after it are
// left to the driver's reader, which then gives the message it always does.
#pragma once
#include <cstdint>

#include "common/band.h"
#include "common/kernels.h"
#include "common/state.h"

namespace krv {

namespace coef {

struct Crew;

// Decodes intervals 0, 1, ... of the band's scan s, of ri blocks each, in
// windows of its bytes across the crew of decode d, and leaves the
// reader where the driver's reader takes up the first interval left: at its
// marker, or at the scan's data for interval 0.  Returns that interval (0
// where nothing was decoded), or -1 after error_mem.  The scan's last
// interval is always the driver's.
std::int32_t Decode_band_intervals(Decode& d, const Crew& crew, const band::Scan& s,
                                   std::uint32_t intervals, std::uint32_t ri);

} // namespace coef
} // namespace krv

// The driver (T.81 Annex E): the image, its frames and scans, the restart
// intervals and MCUs of the driver's reader.
#pragma once
#include <cstdint>

#include "common/kernels.h"
#include "common/state.h"
#include "decoder/parallel/pipeline.h"

namespace krv {

std::int16_t Decode_image(Decode& d);
std::int16_t Decode_frame(Decode& d);
std::int16_t Decode_scan(Decode& d);
// The restart intervals of the scan whose header has been read, each MCU
// decoded into the buffer the sink gives and handed to it; from the start of
// the scan, or from where a decode across threads left it.
std::int16_t Decode_scan_intervals(Decode& d, McuSink& sink, const ScanResume& from = {});
// One interval from its start, or from the MCU and predictions of mid, the
// reader already there.
std::int16_t Decode_restart_interval(Decode& d, McuSink& sink, const ScanResume* mid = nullptr);
// One MCU at zz through kernel set k: each block to samples, or to
// coefficients with its AC flag in ac[] where ac is not null.
void Decode_MCU(Decode& d, const kernels::Table& k, std::uint8_t* ac);

} // namespace krv

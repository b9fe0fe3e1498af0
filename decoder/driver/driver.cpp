// The decoder's entry and its driver (T.81 Annex E): a file's image, its
// frames and scans, and the driver's reader of restart intervals and MCUs.
#include "decoder/driver/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/error.h"
#include "decoder/entropy/bits.h"
#include "decoder/headers/headers.h"
#include "decoder/jpg.h"
#include "decoder/parallel/pool.h"
#include "decoder/progressive/coefficients.h"
#include "decoder/progressive/progressive.h"
#include "decoder/progressive/scan_queue.h"
#include "decoder/segments/buffer.h"
#include "decoder/segments/segments.h"
#include "dib/dib.h"
#include "dib/turn.h"
#include "platform/kernel.h"

namespace krv {

Decode::Decode(Tables& t, const Options& o)
    : tables(t), options(o), k(o.kernels != nullptr ? *o.kernels : kernels::chosen()),
      threads(o.threads > 0 ? std::min(o.threads, pipeline::kMaxThreads) : pipeline::threads()) {}

namespace {

// A file of this many bytes or more has the pool's workers start as it is
// opened (a smaller one decodes in about a millisecond in one thread).
constexpr off_t kWarmFile = off_t{64} << 10;
// So has a smaller file once its frame header shows this many MCUs or more.
constexpr std::uint32_t kWarmMcus = 1024;

// The buffers of one decode, given back at its end.
void Release_buffers(Decode& d) {
    for (BufHandle* h : {&d.hIBuff, &d.hOut, &d.hCmi}) {
        if (*h == 0) continue;
        win::LocalUnlock(*h);
        win::LocalFree(*h);
        *h = 0;
    }
    d.IBuff = d.IP = d.IEnd = nullptr;
    d.Out = nullptr;
    d.Cmi = nullptr;
}

// The driver's reader as the decode across cores calls it.
std::int16_t Read_scan(Decode& d, McuSink& sink, const ScanResume& from) {
    return Decode_scan_intervals(d, sink, from);
}

} // namespace

win::HGLOBAL Decode_file(Decode& d, const char* s, std::int8_t gray, std::int8_t half,
                         std::int8_t upright) {
    d.forced_gray_only = gray;
    d.upright_asked = upright != 0;
    // 2 and 3 ask for a quarter and an eighth; any other positive value
    // stays half size.
    d.half_size = half > 3 ? 1 : half;
    d.screwy = 0;
    d.file_name = s ? s : "";
    d.hdib = 0;
    d.IFile = std::fopen(d.file_name, "rb");
    if (d.IFile == nullptr) {
        error_open(d);
        return 0;
    }
    std::setvbuf(d.IFile, d.file_buffer, _IOFBF, sizeof d.file_buffer);
    // Starting the pool's workers takes this machine a millisecond or two: a
    // file large enough to want them has them start while its headers are
    // read.
    struct stat st;
    if (d.threads > 1 && fstat(fileno(d.IFile), &st) == 0 && st.st_size >= kWarmFile)
        parallel::pool().warm(d.threads - 1);
    std::int16_t rc = Init_IBuff(d);
    if (rc == 0) {
        Reset_IBuff(d);
        rc = Decode_image(d);
    }
    End_frame_process(d);
    std::fclose(d.IFile);
    d.IFile = nullptr;
    Release_buffers(d);
    if (rc == 0) {
        // The size as shown.
        if (turns_sideways(d.orient)) std::swap(d.X, d.Y);
        return d.hdib;
    }
    if (d.hdib != 0) {
        // Whoever is told of final rows stops reading the DIB first.
        if (d.options.rows_final != nullptr) d.options.rows_final(d.options.rows_ctx, d.hdib, -1);
        win::GlobalFree(d.hdib);
        d.hdib = 0;
    }
    return 0;
}

win::HGLOBAL djpeg(Decoder& decoder, const char* s, std::int8_t gray, std::int8_t half,
                   std::int8_t upright) {
    Decode d(decoder.tables, decoder.options);
    const win::HGLOBAL h = Decode_file(d, s, gray, half, upright);
    Outcome& o = decoder.last;
    // A decode that succeeds leaves the message of the last one that failed.
    o.screwy = d.screwy;
    if (d.screwy != 0) std::memcpy(o.screwy_msg, d.screwy_msg, sizeof o.screwy_msg);
    o.X = d.X;
    o.Y = d.Y;
    o.video_format = d.video_format;
    o.luma_1x2 = d.luma_1x2;
    o.half_size = d.half_size;
    o.orient = d.orient;
    o.sW = d.sW;
    o.sH = d.sH;
    o.n_mcu = d.n_mcu;
    return h;
}

void Choose_kernels() {
    kernels::chosen();
    pipeline::threads();
}

std::int16_t Decode_image(Decode& d) {
    d.at.Done_disp = 0;
    d.frame_seen = false;
    d.dht_seen = false;
    d.jfif_seen = false;
    d.adobe_transform = -1;
    d.exif_orientation = 0;
    if (getFF(d) != 0xD8) {
        error_jpeg(d);
        return -1;
    }
    d.Ri = 0;
    for (;;) {
        const std::uint8_t m = getFF(d);
        if (m == 0) return -1; // the end of the file has been reported
        if (m == 0xD9) {
            // An image that ends before any frame holds no picture.
            if (!d.frame_seen) {
                error_jpeg(d);
                return -1;
            }
            return 0;
        }
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            d.frame_seen = true;
            d.SOFn = m;
            if (Decode_frame(d) != 0) return -1;
        } else if (m == 0xC8) {
            // reserved code: nothing of it is read
        } else if (Interpret_markers(d, m) != 0) {
            return -1;
        }
    }
}

namespace {

// The frame's segments and scans up to its EOI: 0 there, -1 after an error.
std::int16_t Frame_scans(Decode& d, coef::Scan_queue& queue) {
    // The marker follows a scan that ran to its last restart interval or
    // completed the picture, and the restart markers left behind it.
    bool after_scan = false;
    for (;;) {
        const std::uint8_t m = getFF(d);
        if (m == 0) return -1;
        if (m == 0xD9) return 0;
        // Some encoders end a scan with restart markers after its last MCU,
        // where no interval follows; and once the picture is complete the
        // scan's other intervals are not decoded.  Their markers up to the
        // next segment are passed over.
        if (after_scan && m >= 0xD0 && m <= 0xD7) continue;
        if (m == 0xDA && !d.scan_seen) queue.mark();
        const std::int16_t rc = m == 0xDA                 ? Decode_scan(d)
                                : m == 0xDC && after_scan ? Interpret_number_of_lines(d)
                                                          : Interpret_markers(d, m);
        if (rc != 0) return -1;
        after_scan = m == 0xDA && (d.scan_to_end || d.at.Done_disp);
        if (m == 0xDA) d.scan_seen = true;
    }
}

} // namespace

std::int16_t Decode_frame(Decode& d) {
    // Nothing of an earlier frame's coefficients is kept.
    coef::Release(d);
    if (Interpret_frame_header(d) != 0) return -1;
    // The workers of the first decode across threads start while this one
    // reads the segments before its first scan; a smaller picture has them
    // start only where a scan asks.  Where the file's open started them,
    // this asks nothing more.
    if (d.threads > 1 && d.n_mcu >= kWarmMcus) parallel::pool().warm(d.threads - 1);
    d.lpdib = DibLock(d.hdib, 0, 0);
    d.scan_seen = false;
    std::int16_t rc;
    {
        coef::Scan_queue queue(d);
        rc = Frame_scans(d, queue);
        // Where a scan decoded on a worker met trouble, the driver's reader
        // decodes the frame once more from its first scan, as one thread
        // does.
        if (queue.settle()) rc = queue.rewind() != 0 ? -1 : Frame_scans(d, queue);
    }
    if (rc == 0) Finish_coefficient_frame(d);
    if (rc != 0) {
        DibUnlock(d.hdib);
        return -1;
    }
    // A frame without a scan holds no picture.
    if (!d.scan_seen) {
        DibUnlock(d.hdib);
        error_jpeg(d);
        return -1;
    }
    // Hand the EOI back to the image level.  The two bytes count as valid
    // whatever the last read delivered.
    d.IP = d.IBuff;
    d.IBuff[0] = 0xFF;
    d.IBuff[1] = 0xD9;
    bits::buffer_changed(d);
    if (d.IEnd < d.IBuff + 2) d.IEnd = d.IBuff + 2;
    DibUnlock(d.hdib);
    return 0;
}

std::int16_t Decode_scan(Decode& d) {
    d.scan_to_end = false;
    if (Interpret_scan_header(d) != 0) return -1;
    if (!Scan_to_coefficients(d)) return pipeline::Decode_scan_data(d, Read_scan);
    // Such a scan decodes every one of its MCUs.
    d.scan_to_end = true;
    return Decode_coefficient_scan(d);
}

std::int16_t Decode_scan_intervals(Decode& d, McuSink& sink, const ScanResume& from) {
    const std::uint32_t ri = static_cast<std::uint16_t>(d.Ri);
    const std::uint32_t NRi = ri == 0 ? 1 : (d.n_mcu + ri - 1) / ri;
    for (std::uint32_t i = from.interval; i < NRi; ++i) {
        const bool mid = from.mid && i == from.interval;
        if (i > 0 && !mid && Restart_marker(d, i) != 0) return -1;
        if (Decode_restart_interval(d, sink, mid ? &from : nullptr) != 0) return -1;
        d.scan_to_end = i + 1 == NRi;
        if (d.at.Done_disp) return 0;
    }
    return 0;
}

std::int16_t Decode_restart_interval(Decode& d, McuSink& sink, const ScanResume* mid) {
    std::uint32_t first = 0;
    if (mid != nullptr) {
        first = mid->mcu;
        for (std::uint8_t fc = 0; fc < d.Nf && fc < 4; ++fc)
            d.pred[fc] = mid->pred[fc];
    } else {
        Reset_decoder(d);
    }
    const std::uint32_t n = d.Ri != 0 ? static_cast<std::uint16_t>(d.Ri) : d.n_mcu;
    const kernels::Table& k = d.k;
    for (std::uint32_t i = first; i < n; ++i) {
        d.zz = sink.place();
        Decode_MCU(d, k, sink.ac_flags());
        if (d.screwy != 0) return -1;
        sink.take();
        if (d.at.Done_disp) break;
    }
    return 0;
}

void Decode_MCU(Decode& d, const kernels::Table& k, std::uint8_t* ac) {
    int n = 0;
    for (std::uint8_t sc = 0; sc < d.Ns; ++sc) {
        const std::uint8_t fc = d.s2f[sc];
        for (std::uint8_t b = 0; b < d.nb[fc]; ++b) {
            if (ac)
                ac[n++] = k.decode_coefficients(d, fc, sc);
            else
                k.decode_block(d, fc, sc);
        }
    }
}

} // namespace krv

#include "decoder/jpg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/error.h"
#include "common/kernels.h"
#include "decoder/annex_k.h"
#include "decoder/bits.h"
#include "decoder/buffer.h"
#include "decoder/exif.h"
#include "decoder/huffman_fast.h"
#include "decoder/pipeline.h"
#include "decoder/progressive.h"
#include "dib/dib.h"
#include "dib/turn.h"
#include "output/writers.h"
#include "platform/kernel.h"

namespace krv {

// ---------------------------------------------------------------------------
// Buffers

void* realloc(BufHandle* hloc, std::uint16_t size) {
    if (*hloc != 0) {
        win::LocalUnlock(*hloc);
        const win::HLOCAL h =
            win::LocalReAlloc(*hloc, size, win::LMEM_MOVEABLE | win::LMEM_ZEROINIT);
        // A block that cannot be resized is given up, so that a handle of 0
        // never leaves a block behind.
        if (h == 0) win::LocalFree(*hloc);
        *hloc = h;
    } else {
        *hloc = win::LocalAlloc(win::LMEM_MOVEABLE | win::LMEM_ZEROINIT, size);
    }
    if (*hloc == 0) return nullptr;
    return win::LocalLock(*hloc);
}

// ---------------------------------------------------------------------------
// Entry and driver (T.81 Annex E)

Decode::Decode(Tables& t, const Options& o)
    : tables(t), options(o), k(o.kernels != nullptr ? *o.kernels : kernels::chosen()),
      threads(o.threads > 0 ? std::min(o.threads, pipeline::kMaxThreads) : pipeline::threads()) {}

namespace {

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

std::int16_t Decode_frame(Decode& d) {
    if (Interpret_frame_header(d) != 0) return -1;
    d.lpdib = DibLock(d.hdib, 0, 0);
    d.scan_seen = false;
    // The marker follows a scan that ran to its last restart interval.
    bool after_scan = false;
    for (;;) {
        const std::uint8_t m = getFF(d);
        if (m == 0) {
            DibUnlock(d.hdib);
            return -1;
        }
        if (m == 0xD9) {
            Finish_coefficient_frame(d);
            break;
        }
        // Some encoders end a scan with one more restart marker after its
        // last MCU, where no interval follows: it is passed over.
        if (after_scan && m >= 0xD0 && m <= 0xD7) {
            after_scan = false;
            continue;
        }
        const std::int16_t rc = m == 0xDA ? Decode_scan(d) : Interpret_markers(d, m);
        if (rc != 0) {
            DibUnlock(d.hdib);
            return -1;
        }
        after_scan = m == 0xDA && d.scan_to_end;
        if (m == 0xDA) d.scan_seen = true;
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
    if (Scan_to_coefficients(d)) return Decode_coefficient_scan(d);
    return pipeline::Decode_scan_data(d);
}

std::int16_t Restart_marker(Decode& d, std::uint32_t i) {
    const std::uint8_t m = getFF(d);
    if (m == 0) return -1;
    const std::uint8_t expected = static_cast<std::uint8_t>(0xD0 + ((i - 1) % 8));
    if (m != expected) {
        error_rst(d, m, expected);
        return -1;
    }
    return 0;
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

kernels::Writer frame_writer(const Decode& d, const kernels::Table& k) {
    if (d.video_format < 0 || d.video_format > 3) return nullptr;
    // Frames coded as R, G, B are written by the reference writers of every set.
    const kernels::Table& t = d.rgb_colour ? *kernels::table(kernels::Set::reference) : k;
    return t.display[d.half_size][d.video_format];
}

void Mcu_extent(const Decode& d, int& w, int& h) {
    const int across = d.video_format == 1 ? (d.luma_1x2 ? 1 : 2) : d.video_format == 2 ? 2 : 1;
    const int down = d.video_format == 2 || (d.video_format == 1 && d.luma_1x2) ? 2 : 1;
    w = (8 * across) >> d.half_size;
    h = (8 * down) >> d.half_size;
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

void Reset_decoder(Decode& d) {
    reset_bits(d);
    for (std::uint8_t fc = 0; fc < d.Nf && fc < 4; ++fc)
        d.pred[fc] = 0;
}

// ---------------------------------------------------------------------------
// Marker segments (T.81 B.2.4)

std::int16_t Interpret_markers(Decode& d, std::uint8_t marker) {
    if (marker >= 0xE0 && marker <= 0xEF) return Application_data(d, marker & 0x0F);
    switch (marker) {
    case 0xC4:
        return Define_Huffman_Table(d);
    case 0xCC:
        return 0; // DAC: arithmetic-coding conditioning, not used
    case 0xDB:
        return Define_Quantisation_Table(d);
    case 0xDD:
        return Define_restart(d);
    case 0xFE:
        return Read_comments(d);
    default:
        error_marker(d, marker);
        return -1;
    }
}

std::int16_t Define_Quantisation_Table(Decode& d) {
    d.Lq = static_cast<std::uint16_t>(next2bytes(d));
    if (d.screwy) return -1;
    std::int16_t remaining = static_cast<std::int16_t>(d.Lq - 2);
    while (remaining > 0) {
        get2nibbles(d, &d.Pq, &d.Tq);
        if (d.screwy) return -1;
        if (d.Tq > 3) {
            error_funny_table(d);
            return -1;
        }
        std::uint16_t* q = d.tables.Q[d.Tq];
        if (d.Pq != 0) {
            for (int i = 0; i < 64; ++i)
                q[zag_zig[i]] = static_cast<std::uint16_t>(next2bytes(d));
            remaining = static_cast<std::int16_t>(remaining - 129);
        } else {
            for (int i = 0; i < 64; ++i)
                q[zag_zig[i]] = nextbyte(d);
            remaining = static_cast<std::int16_t>(remaining - 65);
        }
        if (d.screwy) return -1;
        d.tables.q_defined[d.Tq] = true;
    }
    return 0;
}

std::int16_t Define_restart(Decode& d) {
    d.Lr = next2bytes(d);
    d.Ri = next2bytes(d);
    return d.screwy;
}

std::int16_t Read_comments(Decode& d) {
    d.Lc = static_cast<std::uint16_t>(next2bytes(d));
    if (d.screwy) return -1;
    // A length of 0 asks for 65535 bytes, more than local memory ever grants.
    if (d.Lc == 0) {
        error_mem(d);
        return -1;
    }
    d.Cmi = static_cast<char*>(realloc(&d.hCmi, static_cast<std::uint16_t>(d.Lc - 1)));
    if (d.Cmi == nullptr) {
        error_mem(d);
        return -1;
    }
    const std::uint16_t n = static_cast<std::uint16_t>(d.Lc - 2);
    for (std::uint16_t i = 0; i < n; ++i)
        d.Cmi[i] = static_cast<char>(nextbyte(d));
    d.Cmi[n] = 0;
    return d.screwy;
}

namespace {

// What the first bytes of an APP0 or APP14 segment say of the colour space
// (the JFIF and Adobe conventions): "JFIF\0", or "Adobe", its version and
// two flag words, then the transform (0: none, the components are R, G, B).
void Colour_space_marks(Decode& d, std::uint8_t n, const std::uint8_t* data, std::uint16_t len) {
    if (n == 0 && len >= 5 && std::memcmp(data, "JFIF", 5) == 0) d.jfif_seen = true;
    if (n == 14 && len >= 12 && std::memcmp(data, "Adobe", 5) == 0) d.adobe_transform = data[11];
}

// The first bytes of an APP1 segment of n bytes, where Exif data keeps its
// first directory (the orientation of the first segment that gives one is
// the image's); returns how many were read.  A directory further on than
// these bytes is passed over with the rest of the segment.
std::uint16_t Exif_head(Decode& d, std::uint16_t n) {
    std::uint8_t head[4096];
    const std::uint16_t len = n < sizeof head ? n : sizeof head;
    for (std::uint16_t i = 0; i < len && d.screwy == 0; ++i)
        head[i] = nextbyte(d);
    if (d.screwy == 0 && d.exif_orientation == 0)
        d.exif_orientation = static_cast<std::int8_t>(exif::orientation(head, len));
    return len;
}

} // namespace

std::int16_t Application_data(Decode& d, std::uint8_t which) {
    d.Lp = static_cast<std::uint16_t>(next2bytes(d));
    // The count is unsigned: a length field of 0 or 1 skips 65534 or 65535
    // bytes, ending with the end-of-file error in a shorter file.
    std::uint16_t n = static_cast<std::uint16_t>(d.Lp - 2);
    if (which == 1) {
        n = static_cast<std::uint16_t>(n - Exif_head(d, n));
        if (d.screwy) return -1;
    } else if (which == 0 || which == 14) {
        std::uint8_t head[12];
        const std::uint16_t len = n < sizeof head ? n : sizeof head;
        for (std::uint16_t i = 0; i < len; ++i)
            head[i] = nextbyte(d);
        if (d.screwy) return -1;
        Colour_space_marks(d, which, head, len);
        n = static_cast<std::uint16_t>(n - len);
    }
    while (n > 0 && d.screwy == 0) {
        if (d.IP == d.IEnd && IBuffEmpty(d) != 0) break;
        const std::uint16_t here = static_cast<std::uint16_t>(d.IEnd - d.IP);
        const std::uint16_t step = here < n ? here : n;
        d.IP += step;
        n = static_cast<std::uint16_t>(n - step);
    }
    return d.screwy;
}

void Get_DNL(Decode&) {}

// ---------------------------------------------------------------------------
// Huffman tables (T.81 B.2.4.2, Annex C, F.2.2.3)

namespace {

// Slot n is about to hold a table of m values: what was built for its old
// table is forgotten, and its value block is sized for the new one (huffv).
// 0, or -1 after error_mem.
std::int16_t Open_slot(Decode& d, std::uint8_t n, std::int16_t m) {
    d.tables.huff_source[n] = HuffSource::none;
    fast::forget_rows(d.tables, n);
    forget_table(d);
    d.tables.huffval[n] =
        static_cast<std::uint8_t*>(realloc(&d.tables.hhv[n], static_cast<std::uint16_t>(m)));
    d.huffv = d.tables.huffval[n];
    d.tables.huffm[n] = d.huffv ? static_cast<std::uint16_t>(m) : 0;
    if (d.huffv == nullptr) {
        error_mem(d);
        return -1;
    }
    return 0;
}

// Slot n gets the example table t of T.81 Annex K.3.
std::int16_t Define_example_table(Decode& d, std::uint8_t n, const annex_k::Table& t) {
    for (int l = 0; l < 16; ++l)
        d.Li[l] = t.bits[l];
    const auto m = static_cast<std::int16_t>(t.m);
    if (Open_slot(d, n, m) != 0) return -1;
    std::memcpy(d.huffv, t.huffval, t.m);
    if (Build_Huffman_Table(d, n, m) != 0) return -1;
    d.tables.huff_source[n] = HuffSource::example;
    return 0;
}

} // namespace

std::int16_t Define_Huffman_Table(Decode& d) {
    d.Lh = static_cast<std::uint16_t>(next2bytes(d));
    if (d.screwy) return -1;
    std::int16_t remaining = static_cast<std::int16_t>(d.Lh - 2);
    while (remaining > 0) {
        const std::uint8_t b = nextbyte(d);
        d.Th = b >= 0x10 ? static_cast<std::uint8_t>(b - 12) : b;
        std::int16_t m = 0;
        for (int l = 0; l < 16; ++l) {
            d.Li[l] = nextbyte(d);
            m = static_cast<std::int16_t>(m + d.Li[l]);
        }
        if (d.screwy) return -1;
        // Slots 0-3 hold DC tables, 4-7 AC tables; no other class and
        // destination byte has storage.
        if (d.Th > 7) {
            error_funny_table(d);
            return -1;
        }
        if (Open_slot(d, d.Th, m) != 0) return -1;
        d.tables.huff_source[d.Th] = HuffSource::segment;
        d.dht_seen = true;
        for (std::int16_t k = 0; k < m; ++k)
            d.huffv[k] = nextbyte(d);
        if (d.screwy) return -1;
        remaining = static_cast<std::int16_t>(remaining - (m + 17));
        if (Build_Huffman_Table(d, d.Th, m) != 0) return -1;
    }
    return 0;
}

std::int16_t Build_Huffman_Table(Decode& d, std::int16_t n, std::int16_t m) {
    const std::uint16_t entries = static_cast<std::uint16_t>(m + 1);
    d.tables.huffsize[n] = static_cast<std::uint16_t*>(realloc(&d.tables.hhs[n], 2 * entries));
    if (d.tables.huffsize[n] == nullptr) {
        error_mem(d);
        return -1;
    }
    d.tables.huffcode[n] = static_cast<std::uint16_t*>(realloc(&d.tables.hhc[n], 2 * entries));
    if (d.tables.huffcode[n] == nullptr) {
        error_mem(d);
        return -1;
    }
    std::uint16_t* size = d.tables.huffsize[n];
    std::uint16_t* codes = d.tables.huffcode[n];

    // Figure C.1: the code length of each value.
    int k = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < d.Li[l - 1]; ++i)
            size[k++] = static_cast<std::uint16_t>(l);
    size[k] = 0;

    // Figure C.2: the codes, in 16 bits.
    std::uint16_t code = 0;
    k = 0;
    std::uint16_t si = size[0];
    while (size[k] != 0) {
        while (size[k] == si) {
            codes[k++] = code;
            code = static_cast<std::uint16_t>(code + 1);
        }
        if (size[k] == 0) break;
        do {
            code = static_cast<std::uint16_t>(code << 1);
            ++si;
        } while (size[k] != si);
    }

    // Figure F.15: the decoder rows.
    d.maxc = d.tables.maxcode[n];
    d.minc = d.tables.mincode[n];
    d.valp = d.tables.valptr[n];
    int j = 0;
    for (int l = 0; l < 16; ++l) {
        if (d.Li[l] == 0) {
            d.maxc[l] = d.minc[l] = d.valp[l] = -1;
        } else {
            d.valp[l] = static_cast<std::int16_t>(j);
            d.minc[l] = static_cast<std::int16_t>(codes[j]);
            j += d.Li[l] - 1;
            d.maxc[l] = static_cast<std::int16_t>(codes[j]);
            ++j;
        }
    }
    fast::derive_rows(d.tables, n);
    return 0;
}

// ---------------------------------------------------------------------------
// Frame header (T.81 B.2.2)

namespace {

// The layout class from the component count and the block counts.
void Classify_layout(Decode& d) {
    d.video_format = -1;
    d.gray_only = 0;
    if (d.Nf == 1) {
        d.video_format = 0;
        d.gray_only = 1;
    } else if (d.Nf == 3) {
        d.gray_only = d.forced_gray_only;
        if (d.nb[1] == 1 && d.nb[2] == 1) {
            if (d.nb[0] == 4)
                d.video_format = 2;
            else if (d.nb[0] == 2)
                d.video_format = 1;
            else if (d.nb[0] == 1)
                d.video_format = 3;
        }
    }
}

// The block grid, evened where the layout's MCU needs it, and the number of
// MCUs that cover it.
void Block_grid(Decode& d, std::uint8_t Hmin, std::uint8_t Vmin, std::uint8_t Hmax,
                std::uint8_t Vmax) {
    d.n_mcu_H = static_cast<std::uint16_t>((d.X + 7u) / 8u);
    d.n_mcu_V = static_cast<std::uint16_t>((d.Y + 7u) / 8u);
    if (d.video_format == 2) {
        if (d.n_mcu_V & 1) ++d.n_mcu_V;
        if (d.n_mcu_H & 1) ++d.n_mcu_H;
    } else if (d.video_format == 1) {
        if (d.luma_1x2) {
            if (d.n_mcu_V & 1) ++d.n_mcu_V;
        } else if (d.n_mcu_H & 1) {
            ++d.n_mcu_H;
        }
    }
    // The scan of a one-component frame is non-interleaved: its MCU is one
    // block whatever the component's sampling factors (T.81 A.2.2).
    if (d.Nf == 1) Hmin = Vmin = Hmax = Vmax = 1;
    d.n_mcu = static_cast<std::uint32_t>(d.n_mcu_H / Hmax) * (d.n_mcu_V / Vmax) * Hmin * Vmin;
}

} // namespace

std::int16_t Interpret_frame_header(Decode& d) {
    d.Lf = static_cast<std::uint16_t>(next2bytes(d));
    d.P = nextbyte(d);
    d.Y = static_cast<std::uint16_t>(next2bytes(d));
    d.X = static_cast<std::uint16_t>(next2bytes(d));
    d.Nf = nextbyte(d);
    if (d.screwy) return -1;
    if (Begin_frame_process(d) != 0) return -1;
    // The component arrays hold four entries; every layout has one or three.
    if (d.Nf > 4) {
        error_funny_format(d);
        return -1;
    }
    std::uint8_t Hmin = 255, Vmin = 255, Hmax = 0, Vmax = 0;
    for (int i = 0; i < d.Nf; ++i) {
        d.Ci[i] = nextbyte(d);
        get2nibbles(d, &d.Hi[i], &d.Vi[i]);
        if (d.Hi[i] < Hmin) Hmin = d.Hi[i];
        if (d.Vi[i] < Vmin) Vmin = d.Vi[i];
        if (d.Hi[i] > Hmax) Hmax = d.Hi[i];
        if (d.Vi[i] > Vmax) Vmax = d.Vi[i];
        d.Tqi[i] = nextbyte(d);
    }
    if (d.screwy) return -1;
    // A frame of no columns (T.81 requires X >= 1) or no lines (a number of
    // lines left to a DNL segment, which is not read) holds no picture.
    if (d.X == 0 || d.Y == 0) {
        error_funny_format(d);
        return -1;
    }
    // A sampling factor of 0 or a table destination outside Q describes no
    // frame that can be decoded.
    for (int i = 0; i < d.Nf; ++i) {
        if (d.Hi[i] == 0 || d.Vi[i] == 0 || d.Tqi[i] > 3) {
            error_funny_format(d);
            return -1;
        }
    }
    for (int i = 0; i < d.Nf; ++i)
        d.nb[i] = static_cast<std::uint8_t>(((d.Hi[i] / Hmin) * d.Vi[i]) / Vmin);
    // R, G and B all make the grey level of a pixel.
    d.rgb_colour = d.Nf == 3 &&
                   (d.adobe_transform == 0 || (d.adobe_transform < 0 && !d.jfif_seen &&
                                               d.Ci[0] == 'R' && d.Ci[1] == 'G' && d.Ci[2] == 'B'));
    for (int i = 0; i < d.Nf; ++i)
        d.must_decode[i] = d.forced_gray_only && !d.rgb_colour ? i == 0 : 1;

    Classify_layout(d);
    if (d.video_format == -1) {
        error_funny_format(d);
        return -1;
    }
    // Two luminance blocks one above the other: shown as such, not side by side.
    d.luma_1x2 = d.video_format == 1 && d.Hi[0] / Hmin == 1;
    Block_grid(d, Hmin, Vmin, Hmax, Vmax);

    d.nblocks_mcu = 0;
    for (int i = 0; i < d.Nf; ++i)
        d.nblocks_mcu = static_cast<std::int16_t>(d.nblocks_mcu + d.nb[i]);
    d.Out = static_cast<std::int16_t*>(
        realloc(&d.hOut, static_cast<std::uint16_t>(d.nblocks_mcu * 64 * 2)));
    if (d.Out == nullptr) {
        error_mem(d);
        return -1;
    }
    d.orient = d.upright_asked && d.exif_orientation != 0 ? d.exif_orientation : 1;
    return Init_graphics(d);
}

// ---------------------------------------------------------------------------
// Scan header (T.81 B.2.3)

namespace {

// Whether Huffman slot n can decode the scan: defined by a DHT segment since
// the program started; or, in an image that defines no Huffman table, given
// the example table of T.81 Annex K.3 for its class and destination.  0, or
// -1 after error_funny_scan or error_mem.
std::int16_t Ready_Huffman_slot(Decode& d, int n) {
    if (n > 7) {
        error_funny_scan(d);
        return -1;
    }
    if (d.tables.huff_source[n] == HuffSource::segment && d.tables.huffm[n] != 0) return 0;
    const annex_k::Table* t = d.dht_seen ? nullptr : annex_k::for_slot(n);
    if (t == nullptr) {
        error_funny_scan(d);
        return -1;
    }
    if (d.tables.huff_source[n] == HuffSource::example && d.tables.huffm[n] != 0) return 0;
    return Define_example_table(d, static_cast<std::uint8_t>(n), *t);
}

// Every table that the scan's components select must exist.
std::int16_t Check_scan_tables(Decode& d) {
    for (int i = 0; i < d.Ns; ++i) {
        if (Ready_Huffman_slot(d, d.Td[i]) != 0 || Ready_Huffman_slot(d, d.Ta[i] + 4) != 0)
            return -1;
        if (!d.tables.q_defined[d.Tqi[d.s2f[i]]]) {
            error_funny_table(d);
            return -1;
        }
    }
    return 0;
}

// The quantisation tables of the scan's components, each defined.
std::int16_t Check_scan_quantisation(Decode& d) {
    for (int i = 0; i < d.Ns; ++i)
        if (!d.tables.q_defined[d.Tqi[d.s2f[i]]]) {
            error_funny_table(d);
            return -1;
        }
    return 0;
}

} // namespace

std::int16_t Interpret_scan_header(Decode& d) {
    d.Ls = static_cast<std::uint16_t>(next2bytes(d));
    d.Ns = nextbyte(d);
    if (d.screwy) return -1;
    // The scan arrays hold four entries, and a scan of no component would
    // decode nothing into every MCU.
    if (d.Ns > 4 || d.Ns == 0) {
        error_funny_scan(d);
        return -1;
    }
    int blocks = 0;
    for (int i = 0; i < d.Ns; ++i) {
        d.Cs[i] = nextbyte(d);
        int j = 0;
        while (j < d.Nf && d.Ci[j] != d.Cs[i])
            ++j;
        // The scan's components follow the frame's order (T.81 B.2.3), each
        // once.
        if (j == d.Nf || (i > 0 && j <= d.s2f[i - 1])) {
            error_funny_scan(d);
            return -1;
        }
        d.s2f[i] = static_cast<std::uint8_t>(j);
        get2nibbles(d, &d.Td[i], &d.Ta[i]);
        blocks += d.nb[j];
    }
    d.Ss = nextbyte(d);
    d.Se = nextbyte(d);
    get2nibbles(d, &d.Ah, &d.Al);
    if (d.screwy) return -1;
    // Every block of an MCU must fit the MCU buffer.
    if (blocks > d.nblocks_mcu) {
        error_funny_scan(d);
        return -1;
    }
    if (d.SOFn == 0xC2) {
        if (Check_progressive_scan(d) != 0 || Check_scan_quantisation(d) != 0) return -1;
    } else if (Check_scan_tables(d) != 0) {
        return -1;
    }
    return d.screwy;
}

} // namespace krv

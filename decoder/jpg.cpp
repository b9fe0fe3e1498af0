#include "decoder/jpg.h"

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

namespace {
bool frame_seen;     // a frame has been set up in this image
bool scan_seen;      // a scan of the current frame has been decoded
bool scan_to_end;    // the last scan reached its last restart interval
bool dht_seen;       // a Huffman table has been defined in this image
bool jfif_seen;      // a JFIF APP0 segment came in this image
int adobe_transform; // the transform of an Adobe APP14 segment, -1 for none
bool upright_asked;  // the picture is to be placed as its Exif orientation says

// Quantisation tables persist across images: a destination counts as defined
// once any DQT segment since the program started has filled it.
bool q_defined[4];

// Where the table of each Huffman slot came from.  Like the quantisation
// tables, a slot defined by a segment stays defined across images; the
// example tables of Annex K stand in only for images without a DHT segment.
enum class Source : std::uint8_t { none, segment, example };
Source huff_source[8];
} // namespace

win::HGLOBAL djpeg(const char* s, std::int8_t gray, std::int8_t half, std::int8_t upright) {
    forced_gray_only = gray;
    upright_asked = upright != 0;
    // 2 and 3 ask for a quarter and an eighth; any other positive value
    // stays half size.
    half_size = half > 3 ? 1 : half;
    screwy = 0;
    file_name = s ? s : "";
    // Only a DIB made during this call is ever returned or freed here; one
    // returned earlier belongs to the caller.
    hdib = 0;
    IFile = std::fopen(file_name, "rb");
    if (IFile == nullptr) {
        error_open();
        return 0;
    }
    // Under the input buffer's loads of 1000 bytes, the C library reads the
    // file 64 KiB at a time rather than in its default pieces of a few KiB.
    static char file_buffer[1 << 16];
    std::setvbuf(IFile, file_buffer, _IOFBF, sizeof file_buffer);
    std::int16_t rc = Init_IBuff();
    if (rc == 0) {
        Reset_IBuff();
        rc = Decode_image();
    }
    End_frame_process();
    std::fclose(IFile);
    IFile = nullptr;
    if (rc == 0) {
        // The size as shown.
        if (turns_sideways(orient)) std::swap(X, Y);
        return hdib;
    }
    if (hdib != 0) {
        win::GlobalFree(hdib);
        hdib = 0;
    }
    return 0;
}

void Choose_kernels() {
    kernels::active();
    pipeline::threads();
}

std::int16_t Decode_image() {
    Done_disp = 0;
    frame_seen = false;
    dht_seen = false;
    jfif_seen = false;
    adobe_transform = -1;
    exif_orientation = 0;
    if (getFF() != 0xD8) {
        error_jpeg();
        return -1;
    }
    Ri = 0;
    for (;;) {
        const std::uint8_t m = getFF();
        if (m == 0) return -1; // the end of the file has been reported
        if (m == 0xD9) {
            // An image that ends before any frame holds no picture.
            if (!frame_seen) {
                error_jpeg();
                return -1;
            }
            return 0;
        }
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            frame_seen = true;
            SOFn = m;
            if (Decode_frame() != 0) return -1;
        } else if (m == 0xC8) {
            // reserved code: nothing of it is read
        } else if (Interpret_markers(m) != 0) {
            return -1;
        }
    }
}

std::int16_t Decode_frame() {
    if (Interpret_frame_header() != 0) return -1;
    lpdib = DibLock(hdib, 0, 0);
    scan_seen = false;
    // The marker follows a scan that ran to its last restart interval.
    bool after_scan = false;
    for (;;) {
        const std::uint8_t m = getFF();
        if (m == 0) {
            DibUnlock(hdib);
            return -1;
        }
        if (m == 0xD9) {
            Finish_coefficient_frame();
            break;
        }
        // Some encoders end a scan with one more restart marker after its
        // last MCU, where no interval follows: it is passed over.
        if (after_scan && m >= 0xD0 && m <= 0xD7) {
            after_scan = false;
            continue;
        }
        const std::int16_t rc = m == 0xDA ? Decode_scan() : Interpret_markers(m);
        if (rc != 0) {
            DibUnlock(hdib);
            return -1;
        }
        after_scan = m == 0xDA && scan_to_end;
        if (m == 0xDA) scan_seen = true;
    }
    // A frame without a scan holds no picture.
    if (!scan_seen) {
        DibUnlock(hdib);
        error_jpeg();
        return -1;
    }
    // Hand the EOI back to the image level.  The two bytes count as valid
    // whatever the last read delivered.
    IP = IBuff;
    IBuff[0] = 0xFF;
    IBuff[1] = 0xD9;
    bits::buffer_changed();
    if (IEnd < IBuff + 2) IEnd = IBuff + 2;
    DibUnlock(hdib);
    return 0;
}

std::int16_t Decode_scan() {
    scan_to_end = false;
    if (Interpret_scan_header() != 0) return -1;
    if (Scan_to_coefficients()) return Decode_coefficient_scan();
    return pipeline::Decode_scan_data();
}

std::int16_t Restart_marker(std::uint32_t i) {
    const std::uint8_t m = getFF();
    if (m == 0) return -1;
    const std::uint8_t expected = static_cast<std::uint8_t>(0xD0 + ((i - 1) % 8));
    if (m != expected) {
        error_rst(m, expected);
        return -1;
    }
    return 0;
}

std::int16_t Decode_scan_intervals(McuSink& sink, const ScanResume& from) {
    const std::uint32_t ri = static_cast<std::uint16_t>(Ri);
    const std::uint32_t NRi = ri == 0 ? 1 : (n_mcu + ri - 1) / ri;
    for (std::uint32_t i = from.interval; i < NRi; ++i) {
        const bool mid = from.mid && i == from.interval;
        if (i > 0 && !mid && Restart_marker(i) != 0) return -1;
        if (Decode_restart_interval(sink, mid ? &from : nullptr) != 0) return -1;
        scan_to_end = i + 1 == NRi;
        if (Done_disp) return 0;
    }
    return 0;
}

kernels::Writer frame_writer(const kernels::Table& k) {
    if (video_format < 0 || video_format > 3) return nullptr;
    // Frames coded as R, G, B are written by the reference writers of every set.
    const kernels::Table& t = rgb_colour ? *kernels::table(kernels::Set::reference) : k;
    return t.display[half_size][video_format];
}

void Mcu_extent(int& w, int& h) {
    const int across = video_format == 1 ? (luma_1x2 ? 1 : 2) : video_format == 2 ? 2 : 1;
    const int down = video_format == 2 || (video_format == 1 && luma_1x2) ? 2 : 1;
    w = (8 * across) >> half_size;
    h = (8 * down) >> half_size;
}

std::int16_t Decode_restart_interval(McuSink& sink, const ScanResume* mid) {
    std::uint32_t first = 0;
    if (mid != nullptr) {
        first = mid->mcu;
        for (std::uint8_t fc = 0; fc < Nf && fc < 4; ++fc)
            pred[fc] = mid->pred[fc];
    } else {
        Reset_decoder();
    }
    const std::uint32_t n = Ri != 0 ? static_cast<std::uint16_t>(Ri) : n_mcu;
    const kernels::Table& k = kernels::active();
    for (std::uint32_t i = first; i < n; ++i) {
        zz = sink.place();
        Decode_MCU(k, sink.ac_flags());
        if (screwy != 0) return -1;
        sink.take();
        if (Done_disp) break;
    }
    return 0;
}

void Decode_MCU(const kernels::Table& k, std::uint8_t* ac) {
    int n = 0;
    for (std::uint8_t sc = 0; sc < Ns; ++sc) {
        const std::uint8_t fc = s2f[sc];
        for (std::uint8_t b = 0; b < nb[fc]; ++b) {
            if (ac)
                ac[n++] = k.decode_coefficients(fc, sc);
            else
                k.decode_block(fc, sc);
        }
    }
}

void Reset_decoder() {
    reset_bits();
    for (std::uint8_t fc = 0; fc < Nf && fc < 4; ++fc)
        pred[fc] = 0;
}

// ---------------------------------------------------------------------------
// Marker segments (T.81 B.2.4)

std::int16_t Interpret_markers(std::uint8_t marker) {
    if (marker >= 0xE0 && marker <= 0xEF) return Application_data(marker & 0x0F);
    switch (marker) {
    case 0xC4:
        return Define_Huffman_Table();
    case 0xCC:
        return 0; // DAC: arithmetic-coding conditioning, not used
    case 0xDB:
        return Define_Quantisation_Table();
    case 0xDD:
        return Define_restart();
    case 0xFE:
        return Read_comments();
    default:
        error_marker(marker);
        return -1;
    }
}

std::int16_t Define_Quantisation_Table() {
    Lq = static_cast<std::uint16_t>(next2bytes());
    if (screwy) return -1;
    std::int16_t remaining = static_cast<std::int16_t>(Lq - 2);
    while (remaining > 0) {
        get2nibbles(&Pq, &Tq);
        if (screwy) return -1;
        if (Tq > 3) {
            error_funny_table();
            return -1;
        }
        std::uint16_t* q = Q[Tq];
        if (Pq != 0) {
            for (int i = 0; i < 64; ++i)
                q[zag_zig[i]] = static_cast<std::uint16_t>(next2bytes());
            remaining = static_cast<std::int16_t>(remaining - 129);
        } else {
            for (int i = 0; i < 64; ++i)
                q[zag_zig[i]] = nextbyte();
            remaining = static_cast<std::int16_t>(remaining - 65);
        }
        if (screwy) return -1;
        q_defined[Tq] = true;
    }
    return 0;
}

std::int16_t Define_restart() {
    Lr = next2bytes();
    Ri = next2bytes();
    return screwy;
}

std::int16_t Read_comments() {
    Lc = static_cast<std::uint16_t>(next2bytes());
    if (screwy) return -1;
    // A length of 0 asks for 65535 bytes, more than local memory ever grants.
    if (Lc == 0) {
        error_mem();
        return -1;
    }
    Cmi = static_cast<char*>(realloc(&hCmi, static_cast<std::uint16_t>(Lc - 1)));
    if (Cmi == nullptr) {
        error_mem();
        return -1;
    }
    const std::uint16_t n = static_cast<std::uint16_t>(Lc - 2);
    for (std::uint16_t i = 0; i < n; ++i)
        Cmi[i] = static_cast<char>(nextbyte());
    Cmi[n] = 0;
    return screwy;
}

namespace {

// What the first bytes of an APP0 or APP14 segment say of the colour space
// (the JFIF and Adobe conventions): "JFIF\0", or "Adobe", its version and
// two flag words, then the transform (0: none, the components are R, G, B).
void Colour_space_marks(std::uint8_t n, const std::uint8_t* d, std::uint16_t len) {
    if (n == 0 && len >= 5 && std::memcmp(d, "JFIF", 5) == 0) jfif_seen = true;
    if (n == 14 && len >= 12 && std::memcmp(d, "Adobe", 5) == 0) adobe_transform = d[11];
}

// The first bytes of an APP1 segment of n bytes, where Exif data keeps its
// first directory (the orientation of the first segment that gives one is
// the image's); returns how many were read.  A directory further on than
// these bytes is passed over with the rest of the segment.
std::uint16_t Exif_head(std::uint16_t n) {
    std::uint8_t head[4096];
    const std::uint16_t len = n < sizeof head ? n : sizeof head;
    for (std::uint16_t i = 0; i < len && screwy == 0; ++i)
        head[i] = nextbyte();
    if (screwy == 0 && exif_orientation == 0)
        exif_orientation = static_cast<std::int8_t>(exif::orientation(head, len));
    return len;
}

} // namespace

std::int16_t Application_data(std::uint8_t which) {
    Lp = static_cast<std::uint16_t>(next2bytes());
    // The count is unsigned: a length field of 0 or 1 skips 65534 or 65535
    // bytes, ending with the end-of-file error in a shorter file.
    std::uint16_t n = static_cast<std::uint16_t>(Lp - 2);
    if (which == 1) {
        n = static_cast<std::uint16_t>(n - Exif_head(n));
        if (screwy) return -1;
    } else if (which == 0 || which == 14) {
        std::uint8_t head[12];
        const std::uint16_t len = n < sizeof head ? n : sizeof head;
        for (std::uint16_t i = 0; i < len; ++i)
            head[i] = nextbyte();
        if (screwy) return -1;
        Colour_space_marks(which, head, len);
        n = static_cast<std::uint16_t>(n - len);
    }
    while (n > 0 && screwy == 0) {
        if (IP == IEnd && IBuffEmpty() != 0) break;
        const std::uint16_t here = static_cast<std::uint16_t>(IEnd - IP);
        const std::uint16_t step = here < n ? here : n;
        IP += step;
        n = static_cast<std::uint16_t>(n - step);
    }
    return screwy;
}

void Get_DNL() {}

// ---------------------------------------------------------------------------
// Huffman tables (T.81 B.2.4.2, Annex C, F.2.2.3)

namespace {

// Slot n is about to hold a table of m values: what was built for its old
// table is forgotten, and its value block is sized for the new one (huffv).
// 0, or -1 after error_mem.
std::int16_t Open_slot(std::uint8_t n, std::int16_t m) {
    huff_source[n] = Source::none;
    fast::forget_rows(n);
    forget_table();
    huffval[n] = static_cast<std::uint8_t*>(realloc(&hhv[n], static_cast<std::uint16_t>(m)));
    huffv = huffval[n];
    huffm[n] = huffv ? static_cast<std::uint16_t>(m) : 0;
    if (huffv == nullptr) {
        error_mem();
        return -1;
    }
    return 0;
}

// Slot n gets the example table t of T.81 Annex K.3.
std::int16_t Define_example_table(std::uint8_t n, const annex_k::Table& t) {
    for (int l = 0; l < 16; ++l)
        Li[l] = t.bits[l];
    const auto m = static_cast<std::int16_t>(t.m);
    if (Open_slot(n, m) != 0) return -1;
    std::memcpy(huffv, t.huffval, t.m);
    if (Build_Huffman_Table(n, m) != 0) return -1;
    huff_source[n] = Source::example;
    return 0;
}

} // namespace

std::int16_t Define_Huffman_Table() {
    Lh = static_cast<std::uint16_t>(next2bytes());
    if (screwy) return -1;
    std::int16_t remaining = static_cast<std::int16_t>(Lh - 2);
    while (remaining > 0) {
        const std::uint8_t b = nextbyte();
        Th = b >= 0x10 ? static_cast<std::uint8_t>(b - 12) : b;
        std::int16_t m = 0;
        for (int l = 0; l < 16; ++l) {
            Li[l] = nextbyte();
            m = static_cast<std::int16_t>(m + Li[l]);
        }
        if (screwy) return -1;
        // Slots 0-3 hold DC tables, 4-7 AC tables; no other class and
        // destination byte has storage.
        if (Th > 7) {
            error_funny_table();
            return -1;
        }
        if (Open_slot(Th, m) != 0) return -1;
        huff_source[Th] = Source::segment;
        dht_seen = true;
        for (std::int16_t k = 0; k < m; ++k)
            huffv[k] = nextbyte();
        if (screwy) return -1;
        remaining = static_cast<std::int16_t>(remaining - (m + 17));
        if (Build_Huffman_Table(Th, m) != 0) return -1;
    }
    return 0;
}

std::int16_t Build_Huffman_Table(std::int16_t n, std::int16_t m) {
    const std::uint16_t entries = static_cast<std::uint16_t>(m + 1);
    huffsize[n] = static_cast<std::uint16_t*>(realloc(&hhs[n], 2 * entries));
    if (huffsize[n] == nullptr) {
        error_mem();
        return -1;
    }
    huffcode[n] = static_cast<std::uint16_t*>(realloc(&hhc[n], 2 * entries));
    if (huffcode[n] == nullptr) {
        error_mem();
        return -1;
    }
    std::uint16_t* size = huffsize[n];
    std::uint16_t* codes = huffcode[n];

    // Figure C.1: the code length of each value.
    int k = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < Li[l - 1]; ++i)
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
    maxc = maxcode[n];
    minc = mincode[n];
    valp = valptr[n];
    int j = 0;
    for (int l = 0; l < 16; ++l) {
        if (Li[l] == 0) {
            maxc[l] = minc[l] = valp[l] = -1;
        } else {
            valp[l] = static_cast<std::int16_t>(j);
            minc[l] = static_cast<std::int16_t>(codes[j]);
            j += Li[l] - 1;
            maxc[l] = static_cast<std::int16_t>(codes[j]);
            ++j;
        }
    }
    fast::derive_rows(n);
    return 0;
}

// ---------------------------------------------------------------------------
// Frame header (T.81 B.2.2)

namespace {

// The layout class from the component count and the block counts.
void Classify_layout() {
    video_format = -1;
    gray_only = 0;
    if (Nf == 1) {
        video_format = 0;
        gray_only = 1;
    } else if (Nf == 3) {
        gray_only = forced_gray_only;
        if (nb[1] == 1 && nb[2] == 1) {
            if (nb[0] == 4)
                video_format = 2;
            else if (nb[0] == 2)
                video_format = 1;
            else if (nb[0] == 1)
                video_format = 3;
        }
    }
}

// The block grid, evened where the layout's MCU needs it, and the number of
// MCUs that cover it.
void Block_grid(std::uint8_t Hmin, std::uint8_t Vmin, std::uint8_t Hmax, std::uint8_t Vmax) {
    n_mcu_H = static_cast<std::uint16_t>((X + 7u) / 8u);
    n_mcu_V = static_cast<std::uint16_t>((Y + 7u) / 8u);
    if (video_format == 2) {
        if (n_mcu_V & 1) ++n_mcu_V;
        if (n_mcu_H & 1) ++n_mcu_H;
    } else if (video_format == 1) {
        if (luma_1x2) {
            if (n_mcu_V & 1) ++n_mcu_V;
        } else if (n_mcu_H & 1) {
            ++n_mcu_H;
        }
    }
    // The scan of a one-component frame is non-interleaved: its MCU is one
    // block whatever the component's sampling factors (T.81 A.2.2).
    if (Nf == 1) Hmin = Vmin = Hmax = Vmax = 1;
    n_mcu = static_cast<std::uint32_t>(n_mcu_H / Hmax) * (n_mcu_V / Vmax) * Hmin * Vmin;
}

} // namespace

std::int16_t Interpret_frame_header() {
    Lf = static_cast<std::uint16_t>(next2bytes());
    P = nextbyte();
    Y = static_cast<std::uint16_t>(next2bytes());
    X = static_cast<std::uint16_t>(next2bytes());
    Nf = nextbyte();
    if (screwy) return -1;
    if (Begin_frame_process() != 0) return -1;
    // The component arrays hold four entries; every layout has one or three.
    if (Nf > 4) {
        error_funny_format();
        return -1;
    }
    std::uint8_t Hmin = 255, Vmin = 255, Hmax = 0, Vmax = 0;
    for (int i = 0; i < Nf; ++i) {
        Ci[i] = nextbyte();
        get2nibbles(&Hi[i], &Vi[i]);
        if (Hi[i] < Hmin) Hmin = Hi[i];
        if (Vi[i] < Vmin) Vmin = Vi[i];
        if (Hi[i] > Hmax) Hmax = Hi[i];
        if (Vi[i] > Vmax) Vmax = Vi[i];
        Tqi[i] = nextbyte();
    }
    if (screwy) return -1;
    // A frame of no columns (T.81 requires X >= 1) or no lines (a number of
    // lines left to a DNL segment, which is not read) holds no picture.
    if (X == 0 || Y == 0) {
        error_funny_format();
        return -1;
    }
    // A sampling factor of 0 or a table destination outside Q describes no
    // frame that can be decoded.
    for (int i = 0; i < Nf; ++i) {
        if (Hi[i] == 0 || Vi[i] == 0 || Tqi[i] > 3) {
            error_funny_format();
            return -1;
        }
    }
    for (int i = 0; i < Nf; ++i)
        nb[i] = static_cast<std::uint8_t>(((Hi[i] / Hmin) * Vi[i]) / Vmin);
    // R, G and B all make the grey level of a pixel.
    rgb_colour =
        Nf == 3 && (adobe_transform == 0 || (adobe_transform < 0 && !jfif_seen && Ci[0] == 'R' &&
                                             Ci[1] == 'G' && Ci[2] == 'B'));
    for (int i = 0; i < Nf; ++i)
        must_decode[i] = forced_gray_only && !rgb_colour ? i == 0 : 1;

    Classify_layout();
    if (video_format == -1) {
        error_funny_format();
        return -1;
    }
    // Two luminance blocks one above the other: shown as such, not side by side.
    luma_1x2 = video_format == 1 && Hi[0] / Hmin == 1;
    Block_grid(Hmin, Vmin, Hmax, Vmax);

    nblocks_mcu = 0;
    for (int i = 0; i < Nf; ++i)
        nblocks_mcu = static_cast<std::int16_t>(nblocks_mcu + nb[i]);
    Out = static_cast<std::int16_t*>(
        realloc(&hOut, static_cast<std::uint16_t>(nblocks_mcu * 64 * 2)));
    if (Out == nullptr) {
        error_mem();
        return -1;
    }
    orient = upright_asked && exif_orientation != 0 ? exif_orientation : 1;
    return Init_graphics();
}

// ---------------------------------------------------------------------------
// Scan header (T.81 B.2.3)

namespace {

// Whether Huffman slot n can decode the scan: defined by a DHT segment since
// the program started; or, in an image that defines no Huffman table, given
// the example table of T.81 Annex K.3 for its class and destination.  0, or
// -1 after error_funny_scan or error_mem.
std::int16_t Ready_Huffman_slot(int n) {
    if (n > 7) {
        error_funny_scan();
        return -1;
    }
    if (huff_source[n] == Source::segment && huffm[n] != 0) return 0;
    const annex_k::Table* t = dht_seen ? nullptr : annex_k::for_slot(n);
    if (t == nullptr) {
        error_funny_scan();
        return -1;
    }
    if (huff_source[n] == Source::example && huffm[n] != 0) return 0;
    return Define_example_table(static_cast<std::uint8_t>(n), *t);
}

// Every table that the scan's components select must exist.
std::int16_t Check_scan_tables() {
    for (int i = 0; i < Ns; ++i) {
        if (Ready_Huffman_slot(Td[i]) != 0 || Ready_Huffman_slot(Ta[i] + 4) != 0) return -1;
        if (!q_defined[Tqi[s2f[i]]]) {
            error_funny_table();
            return -1;
        }
    }
    return 0;
}

// The quantisation tables of the scan's components, each defined.
std::int16_t Check_scan_quantisation() {
    for (int i = 0; i < Ns; ++i)
        if (!q_defined[Tqi[s2f[i]]]) {
            error_funny_table();
            return -1;
        }
    return 0;
}

} // namespace

std::int16_t Interpret_scan_header() {
    Ls = static_cast<std::uint16_t>(next2bytes());
    Ns = nextbyte();
    if (screwy) return -1;
    // The scan arrays hold four entries, and a scan of no component would
    // decode nothing into every MCU.
    if (Ns > 4 || Ns == 0) {
        error_funny_scan();
        return -1;
    }
    int blocks = 0;
    for (int i = 0; i < Ns; ++i) {
        Cs[i] = nextbyte();
        int j = 0;
        while (j < Nf && Ci[j] != Cs[i])
            ++j;
        // The scan's components follow the frame's order (T.81 B.2.3), each
        // once.
        if (j == Nf || (i > 0 && j <= s2f[i - 1])) {
            error_funny_scan();
            return -1;
        }
        s2f[i] = static_cast<std::uint8_t>(j);
        get2nibbles(&Td[i], &Ta[i]);
        blocks += nb[j];
    }
    Ss = nextbyte();
    Se = nextbyte();
    get2nibbles(&Ah, &Al);
    if (screwy) return -1;
    // Every block of an MCU must fit the MCU buffer.
    if (blocks > nblocks_mcu) {
        error_funny_scan();
        return -1;
    }
    if (SOFn == 0xC2) {
        if (Check_progressive_scan() != 0 || Check_scan_quantisation() != 0) return -1;
    } else if (Check_scan_tables() != 0) {
        return -1;
    }
    return screwy;
}

} // namespace krv

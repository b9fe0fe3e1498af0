#include "decoder/jpg.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/error.h"
#include "decoder/bits.h"
#include "decoder/buffer.h"
#include "decoder/progressive.h"
#include "dib/dib.h"
#include "idct/2d.h"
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
bool frame_seen; // a frame has been set up in this image
} // namespace

win::HGLOBAL djpeg(const char* s, std::int8_t gray, std::int8_t half) {
    forced_gray_only = gray;
    half_size = half;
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
    if (rc == 0) return hdib;
    if (hdib != 0) {
        win::GlobalFree(hdib);
        hdib = 0;
    }
    return 0;
}

std::int16_t Decode_image() {
    Done_disp = 0;
    frame_seen = false;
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
        const std::int16_t rc = m == 0xDA ? Decode_scan() : Interpret_markers(m);
        if (rc != 0) {
            DibUnlock(hdib);
            return -1;
        }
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
    if (Interpret_scan_header() != 0) return -1;
    if (Scan_to_coefficients()) return Decode_coefficient_scan();
    const std::uint32_t ri = static_cast<std::uint16_t>(Ri);
    const std::uint32_t NRi = ri == 0 ? 1 : (n_mcu + ri - 1) / ri;
    for (std::uint32_t i = 0; i < NRi; ++i) {
        if (i > 0) {
            const std::uint8_t m = getFF();
            if (m == 0) return -1;
            const std::uint8_t expected = static_cast<std::uint8_t>(0xD0 + ((i - 1) % 8));
            if (m != expected) {
                error_rst(m, expected);
                return -1;
            }
        }
        if (Decode_restart_interval() != 0) return -1;
        if (Done_disp) return 0;
    }
    return 0;
}

Writer writer_for(std::int8_t format, std::int8_t half) {
    static constexpr Writer full[4] = {Display_Y, Display_YUV422, Display_YUV411, Display_YUV444};
    static constexpr Writer small[4] = {Display_Y_4x4, Display_YUV422_4x4, Display_YUV411_4x4,
                                        Display_YUV444_4x4};
    if (format < 0 || format > 3) return nullptr;
    return half ? small[format] : full[format];
}

std::int16_t Decode_restart_interval() {
    Reset_decoder();
    const std::uint32_t n = Ri != 0 ? static_cast<std::uint16_t>(Ri) : n_mcu;
    const Writer write = writer_for(video_format, half_size);
    for (std::uint32_t i = 0; i < n; ++i) {
        Decode_MCU();
        if (screwy != 0) return -1;
        if (write) write(lpdib, Out);
        if (Done_disp) break;
    }
    return 0;
}

void Decode_MCU() {
    zz = Out;
    for (std::uint8_t sc = 0; sc < Ns; ++sc) {
        const std::uint8_t fc = s2f[sc];
        for (std::uint8_t n = 0; n < nb[fc]; ++n)
            Decode_Block(fc, sc);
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

std::int16_t Application_data(std::uint8_t) {
    Lp = static_cast<std::uint16_t>(next2bytes());
    // The count is unsigned: a length field of 0 or 1 skips 65534 or 65535
    // bytes, ending with the end-of-file error in a shorter file.
    std::uint16_t n = static_cast<std::uint16_t>(Lp - 2);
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
        forget_fast_rows(Th);
        forget_table();
        huffval[Th] = static_cast<std::uint8_t*>(realloc(&hhv[Th], static_cast<std::uint16_t>(m)));
        huffv = huffval[Th];
        huffm[Th] = huffv ? static_cast<std::uint16_t>(m) : 0;
        if (huffv == nullptr) {
            error_mem();
            return -1;
        }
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
    derive_rows(n);
    return 0;
}

// ---------------------------------------------------------------------------
// Frame header (T.81 B.2.2)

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
    for (int i = 0; i < Nf; ++i)
        must_decode[i] = 0;
    if (forced_gray_only) {
        if (Nf > 0) must_decode[0] = 1;
    } else {
        for (int i = 0; i < Nf; ++i)
            must_decode[i] = 1;
    }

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
    if (video_format == -1) {
        error_funny_format();
        return -1;
    }

    // Two luminance blocks one above the other: shown as such, not side by side.
    luma_1x2 = video_format == 1 && Hi[0] / Hmin == 1;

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
    n_mcu = static_cast<std::uint32_t>(n_mcu_H / Hmax) * (n_mcu_V / Vmax) * Hmin * Vmin;

    nblocks_mcu = 0;
    for (int i = 0; i < Nf; ++i)
        nblocks_mcu = static_cast<std::int16_t>(nblocks_mcu + nb[i]);
    Out = static_cast<std::int16_t*>(
        realloc(&hOut, static_cast<std::uint16_t>(nblocks_mcu * 64 * 2)));
    if (Out == nullptr) {
        error_mem();
        return -1;
    }
    return Init_graphics();
}

// ---------------------------------------------------------------------------
// Scan header (T.81 B.2.3)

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
        if (j == Nf) {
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
    // Every block of an MCU must fit the MCU buffer (a selector given twice
    // would overfill it), and every table the scan selects must exist.
    if (blocks > nblocks_mcu) {
        error_funny_scan();
        return -1;
    }
    if (SOFn == 0xC2) return Check_progressive_scan();
    for (int i = 0; i < Ns; ++i) {
        const int dc = Td[i], ac = Ta[i] + 4;
        if (dc > 7 || ac > 7 || huffm[dc] == 0 || huffm[ac] == 0) {
            error_funny_scan();
            return -1;
        }
    }
    return screwy;
}

// ---------------------------------------------------------------------------
// Block decoding (T.81 F.2.2)

void Decode_Block(std::uint8_t i, std::uint8_t j) {
    std::int16_t* const b = zz;
    // decode and receive through a cursor over the run of plain bytes ahead;
    // where the run ends, the readers themselves take over for one call.
    // The cursor of the block before goes on where nothing else has read.
    bits::Cursor& c = bits::last_cursor;
    if (!c.current()) c.begin();
    auto symbol = [&](int slot) __attribute__((always_inline))->std::uint8_t {
        select_table(slot);
        if (c.count() < 16) c.fill();
        const std::uint32_t e = bits::look_row[c.ahead() >> (64 - bits::kLook)];
        const unsigned len = e >> 16;
        // len - 1 < count: a code was found (len > 0) and its bits are there.
        if (len - 1 < c.count() && (e & 0xFFFF) < huffvn) {
            c.skip(len);
            return huffv[e & 0xFFFF];
        }
        c.commit();
        const std::uint8_t v = decode();
        c.begin();
        return v;
    };
    auto raw_bits = [&](std::uint8_t ssss) __attribute__((always_inline))->std::int16_t {
        if (ssss == 0) return 0;
        if (c.count() < ssss) c.fill();
        if (ssss <= 16 && ssss <= c.count()) {
            const auto v = static_cast<std::int16_t>(c.ahead() >> (64 - ssss));
            c.skip(ssss);
            return v;
        }
        c.commit();
        const std::int16_t v = receive(ssss);
        c.begin();
        return v;
    };

    std::int16_t z;
    {
        if (c.count() < 32) c.fill();
        const std::uint32_t e = bits::dc_fast[Td[j]][c.ahead() >> (64 - bits::kFast)];
        const unsigned n = e & 31;
        const unsigned ssss = (e >> 8) & 0x0F, len = (e >> 12) & 0x0F;
        if (n - 1 < c.count()) {
            c.skip(n);
            z = static_cast<std::int16_t>(e >> 16);
        } else if ((e & bits::kValueAfter) && len + ssss <= c.count()) {
            // The code within the look-up, its value bits after it.
            c.skip(len);
            z = extend(static_cast<std::int16_t>(c.ahead() >> (64 - ssss)),
                       static_cast<std::uint8_t>(ssss));
            c.skip(ssss);
        } else {
            const std::uint8_t T = symbol(Td[j]);
            z = raw_bits(T);
            if (T != 0) z = extend(z, T);
        }
    }
    pred[i] = static_cast<std::int16_t>(pred[i] + z);

    const std::uint64_t* const fast = bits::ac_pairs[Ta[j]];
    // The whole block is cleared, in eight stores of 16 bytes, and the DC
    // entry put back.
    typedef std::int16_t Row __attribute__((vector_size(16)));
    auto each_row = [](auto&& f) {
        [&]<int... R>(std::integer_sequence<int, R...>) {
            (f(R), ...);
        }
        (std::make_integer_sequence<int, 8>{});
    };
    each_row([b](int r) {
        const Row zero{};
        std::memcpy(b + 8 * r, &zero, sizeof zero);
    });
    b[0] = pred[i];
    // Positions passed over without a coefficient (runs of 16 zeros, a run
    // past the end): the block has a coefficient when k has moved further.
    unsigned k = 1, passed = 0;
    while (k < 64) {
        // Whole coefficients as far as the rows hold them; then the end of
        // the block, or one symbol by the slower path.
        k = c.whole_coefficients(b, fast, k);
        if (k & bits::kEnded) break;
        if (k > 63) break;
        const std::uint8_t RS = symbol(Ta[j] + 4);
        const std::uint8_t ssss = RS & 0x0F;
        const std::uint8_t R = RS >> 4;
        if (ssss == 0) {
            if (R == 15) {
                k += 16;
                passed += 16;
                continue;
            }
            break;
        }
        k += R;
        // A run past the last position ends the block: zag_zig has 64 entries.
        if (k > 63) {
            passed += R;
            break;
        }
        b[zag_zig[k]] = extend(raw_bits(ssss), ssss);
        ++k;
    }
    c.commit();
    k &= ~bits::kEnded;
    const bool dct_needed = k - 1 > passed;

    if (must_decode[i]) {
        // Dequantisation of the whole block in vectors: entries without a
        // coefficient are 0 and stay 0.
        const std::uint16_t* const q = Q[Tqi[i]];
        if (!dct_needed) {
            const std::int16_t w =
                static_cast<std::int16_t>(static_cast<std::int16_t>(b[0] * q[0]) >> 3);
            if (half_size) {
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        b[8 * y + x] = w;
            } else {
                for (int e = 0; e < 64; ++e)
                    b[e] = w;
            }
        } else if (half_size) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    std::int16_t& e = b[8 * y + x];
                    e = static_cast<std::int16_t>(static_cast<std::int16_t>(e * q[8 * y + x]) >> 3);
                }
            fidct4x4(b);
        } else {
            each_row([b, q](int r) {
                typedef std::uint16_t URow __attribute__((vector_size(16)));
                URow v, m;
                std::memcpy(&v, b + 8 * r, sizeof v);
                std::memcpy(&m, q + 8 * r, sizeof m);
                v *= m;
                std::memcpy(b + 8 * r, &v, sizeof v);
            });
            fidct8x8(b);
        }
    }
    zz += 64;
}

} // namespace krv

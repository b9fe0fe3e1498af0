/*
 * Keeps a window of the input file in IBuff, with IEnd marking the end of its valid bytes;
 * Init_IBuff must succeed before Reset_IBuff makes the first load.
 */
#include "decoder/buffer.h"

#include <cstdio>

#include "common/error.h"
#include "common/state.h"
#include "decoder/bits.h"
#include "decoder/jpg.h"

namespace krv {
namespace {
// The last read delivered fewer bytes than asked for: the file has no more.
std::int8_t NearEndofFile;
} // namespace

std::int16_t Init_IBuff() {
    IBuff = static_cast<std::uint8_t*>(realloc(&hIBuff, IBuffSize));
    if (IBuff == nullptr) {
        error_mem();
        return -1;
    }
    return 0;
}

void Reset_IBuff() {
    IP = IBuff;
    IEnd = IBuff + IBuffSize;
    ReadIBuff();
}

void ReadIBuff() {
    bits::buffer_changed();
    const std::size_t n = std::fread(IBuff, 1, IBuffSize, IFile);
    NearEndofFile = 0;
    // A full load leaves IEnd at the buffer's end, where Reset_IBuff put it; IBuffEmpty never
    // reloads after a short one.
    if (n != static_cast<std::size_t>(IBuffSize)) {
        NearEndofFile = 1;
        IEnd = IBuff + n;
    }
}

std::int16_t IBuffEmpty() {
    if (NearEndofFile) {
        error_eof();
        return -1;
    }
    IP = IBuff;
    ReadIBuff();
    // A file of exactly 2000 bytes fills two loads, so its end shows only here, when the third
    // delivers 0 bytes.
    if (IEnd == IBuff) {
        error_eof();
        return -1;
    }
    return 0;
}

} // namespace krv

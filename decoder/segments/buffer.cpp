/*
 * Holds one load of the input file, with the unread bytes running from IP to IEnd: Init_IBuff must
 * succeed before Reset_IBuff makes the first load, and readers call IBuffEmpty once IP meets IEnd.
 */
#include "decoder/segments/buffer.h"

#include <cstdio>

#include "common/error.h"
#include "common/state.h"
#include "decoder/segments/segments.h"

namespace krv {

namespace bits {
void buffer_changed(Decode& d) {
    ++d.buffer_generation;
}
} // namespace bits
std::int16_t Init_IBuff(Decode& d) {
    d.IBuff = static_cast<std::uint8_t*>(realloc(&d.hIBuff, IBuffSize));
    if (d.IBuff == nullptr) {
        error_mem(d);
        return -1;
    }
    return 0;
}

void Reset_IBuff(Decode& d) {
    d.IP = d.IBuff;
    d.IEnd = d.IBuff + IBuffSize;
    ReadIBuff(d);
}

void ReadIBuff(Decode& d) {
    bits::buffer_changed(d);
    const std::size_t n = std::fread(d.IBuff, 1, IBuffSize, d.IFile);
    d.NearEndofFile = 0;
    // A full load leaves IEnd where Reset_IBuff put it; a short one of 300 bytes moves it to IBuff
    // + 300.
    if (n != static_cast<std::size_t>(IBuffSize)) {
        d.NearEndofFile = 1;
        d.IEnd = d.IBuff + n;
    }
}

std::int16_t IBuffEmpty(Decode& d) {
    if (d.NearEndofFile) {
        error_eof(d);
        return -1;
    }
    d.IP = d.IBuff;
    ReadIBuff(d);
    // A file of exactly 1000 bytes fills the first load without setting NearEndofFile, so its end
    // shows only here, as a load of 0 bytes.
    if (d.IEnd == d.IBuff) {
        error_eof(d);
        return -1;
    }
    return 0;
}

} // namespace krv

// The decoder that the tests' decodes share, as the viewer shares one: the
// tables one file defines stay in force for the next.
#pragma once
#include <cstdint>
#include <string>

#include "decoder/jpg.h"
#include "platform/kernel.h"
#include "tests/support/image.h"

namespace krvtest {

inline krv::Decoder& decoder() {
    static krv::Decoder d;
    return d;
}

// The outcome of the last decode through it.
inline const krv::Outcome& last() {
    return decoder().last;
}

// Decodes the file through it; the DIB's pixel indices, or nothing.
inline Image decode_indices(const std::string& path, int gray, int half) {
    const win::HGLOBAL h = krv::djpeg(decoder(), path.c_str(), static_cast<std::int8_t>(gray),
                                      static_cast<std::int8_t>(half));
    if (h == 0) return {};
    const Image im = dib_indices(h);
    win::GlobalFree(h);
    return im;
}

} // namespace krvtest

namespace krvtest {

// The state of a decode, for the tests that set a frame up piece by piece
// and call the stages on it directly; shared by them as the decoder's state
// once was, and with tables of its own.
inline krv::Decode& state() {
    static krv::Tables tables;
    static krv::Decode d(tables, {});
    return d;
}

} // namespace krvtest

// The decoder that the tests' decodes share, as the viewer shares one: the
// tables one file defines stay in force for the next.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// What a decode gave: the DIB's pixel indices, or the message.
struct Decoded {
    std::vector<std::uint8_t> px;
    std::string message;
    bool operator==(const Decoded&) const = default;
};

// Decodes the file through it with the options given; its own are put back.
inline Decoded decode_with(const krv::Options& options, const std::string& path, int gray,
                           int half) {
    krv::Decoder& d = decoder();
    const krv::Options before = d.options;
    d.options = options;
    const win::HGLOBAL h =
        krv::djpeg(d, path.c_str(), static_cast<std::int8_t>(gray), static_cast<std::int8_t>(half));
    d.options = before;
    Decoded out;
    if (h != 0) {
        out.px = dib_indices(h).px;
        win::GlobalFree(h);
    } else {
        out.message = last().screwy_msg;
    }
    return out;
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

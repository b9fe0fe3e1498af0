// The decoder that the tests' decodes share, as the viewer shares one: the
// tables one file defines stay in force for the next.
#pragma once
#include "decoder/jpg.h"

namespace krvtest {

inline krv::Decoder& decoder() {
    static krv::Decoder d;
    return d;
}

// The outcome of the last decode through it.
inline const krv::Outcome& last() {
    return decoder().last;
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

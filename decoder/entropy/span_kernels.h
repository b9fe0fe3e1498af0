// The span kernels of the fast kernel sets (common/span.h): the parse of a
// span and the decode of its MCUs between marks.
#pragma once
#include <cstdint>

#include "common/span.h"
#include "common/state.h"

namespace krv {

// Declared in the sources built for a fast set.
#ifdef KRV_SET
namespace KRV_SET {
std::uint32_t parse(const Decode& d, const span::Input& in, const span::Plan& plan,
                    span::Mark* marks);
std::uint32_t decode_span(const Decode& d, const span::Input& in, span::Mark& at,
                          std::uint32_t mcus, Position& pos);
void replay_span(const Decode& d, const span::Input& in, const span::Store& kept,
                 std::uint32_t first, const std::int16_t* pred, std::uint32_t mcus, Position& pos);
} // namespace KRV_SET
#endif

namespace span {

// The blocks of an MCU at most in a scan the windows take (T.81 A.2.3 allows
// no more in an interleaved MCU); the driver's reader takes the others.
constexpr int kMaxMcuBlocks = 10;
// The values a parse keeps of an MCU at most (span::Store).
constexpr std::size_t kMaxKeptMcu = kMaxMcuBlocks * 65;

} // namespace span
} // namespace krv

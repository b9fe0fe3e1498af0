#include "output/clip.h"

namespace krv {
namespace {

// v = s + 128 in 16-bit arithmetic (a sample near the top of the range wraps
// negative and becomes 0, as on the 16-bit machine), then clipped to 0 ... 255.
void shift_clip_n(std::int16_t* zz, int n) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::int16_t& s = zz[8 * y + x];
            const auto v = static_cast<std::int16_t>(s + 128);
            s = v < 0 ? std::int16_t{0} : (v > 255 ? std::int16_t{255} : v);
        }
}

} // namespace

void shift_clip(std::int16_t* zz) {
    shift_clip_n(zz, 8);
}

void shift_clip_4x4(std::int16_t* zz) {
    shift_clip_n(zz, 4);
}

void shift_clip_corner(std::int16_t* zz, int n) {
    shift_clip_n(zz, n);
}

} // namespace krv

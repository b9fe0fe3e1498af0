// The viewer's zoom: the steps that - and + go through, each the reduction
// the decoder makes and the enlargement that painting makes.
#pragma once
#include <cstdint>

namespace wkrv {

struct ZoomStep {
    int reduce;         // the picture's sides divided by this at decode time
    int enlarge;        // each pixel painted enlarge x enlarge times
    std::int8_t decode; // the decoder's size choice for the step
    bool decoder_makes; // whether the decoder can make the step's reduction
};

// 1/8, 1/4, 1/2, 1, 2, 4.  The decoder makes the reductions: by 2 with its
// 4x4 transform, by 4 with its 2x2 one, by 8 from each block's DC value.
inline constexpr ZoomStep kZoomSteps[] = {
    {8, 1, 3, true}, {4, 1, 2, true}, {2, 1, 1, true},
    {1, 1, 0, true}, {1, 2, 0, true}, {1, 4, 0, true},
};
inline constexpr int kZoomCount = static_cast<int>(sizeof kZoomSteps / sizeof kZoomSteps[0]);
inline constexpr int kZoomHalf = 2;
inline constexpr int kZoomNatural = 3;

// A side of the picture at step from, at step to.
constexpr long zoom_side(long v, int from, int to) {
    const ZoomStep& f = kZoomSteps[from];
    const ZoomStep& t = kZoomSteps[to];
    return v * t.enlarge * f.reduce / (t.reduce * f.enlarge);
}

// The step from `from` one further in direction dir (-1 smaller, 1 larger)
// that the decoder can make and whose picture, from one of width x height at
// step from, keeps both sides within limit; -1 if there is none.
constexpr int next_zoom(int from, int dir, long width, long height, long limit) {
    for (int i = from + dir; i >= 0 && i < kZoomCount; i += dir) {
        if (!kZoomSteps[i].decoder_makes) continue;
        if (zoom_side(width, from, i) > limit || zoom_side(height, from, i) > limit) return -1;
        return i;
    }
    return -1;
}

} // namespace wkrv

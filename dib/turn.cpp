#include "dib/turn.h"

#include "platform/types.h"

namespace krv {

DibTurn dib_turn(int o, std::int32_t w, std::int32_t h) {
    // The shown position (x', y') = (ax + axx x + axy y, ay + ayx x + ayy y).
    struct Map {
        int ax, axx, axy, ay, ayx, ayy;
    };
    const std::int32_t W = w - 1, H = h - 1;
    Map m{0, 1, 0, 0, 0, 1};
    switch (o) {
    case 2:
        m = {W, -1, 0, 0, 0, 1};
        break;
    case 3:
        m = {W, -1, 0, H, 0, -1};
        break;
    case 4:
        m = {0, 1, 0, H, 0, -1};
        break;
    case 5:
        m = {0, 0, 1, 0, 1, 0};
        break;
    case 6:
        m = {H, 0, -1, 0, 1, 0};
        break;
    case 7:
        m = {H, 0, -1, W, -1, 0};
        break;
    case 8:
        m = {0, 0, 1, W, -1, 0};
        break;
    default:
        break;
    }
    const std::int32_t shown_w = turns_sideways(o) ? h : w, shown_h = turns_sideways(o) ? w : h;
    // Shown line y' is stored row shown_h - 1 - y' of the bottom-up DIB.
    const std::ptrdiff_t row = win::dib_row_bytes(shown_w);
    return {(shown_h - 1 - m.ay) * row + m.ax, m.axx - m.ayx * row, m.axy - m.ayy * row};
}

} // namespace krv

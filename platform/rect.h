// The rectangle arithmetic of the window layer (internal): client, update
// and clip rectangles, each right and bottom edge exclusive.  An empty
// rectangle is one without area, whatever its corners.
#pragma once
#include "platform/windows.h"

#include <algorithm>

namespace win::detail {

constexpr RECT empty_rect() {
    return RECT{0, 0, 0, 0};
}
constexpr int width(const RECT& r) {
    return r.right - r.left;
}
constexpr int height(const RECT& r) {
    return r.bottom - r.top;
}
constexpr bool is_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
// The smallest rectangle that holds both.
constexpr RECT unite(const RECT& a, const RECT& b) {
    if (is_empty(a)) return b;
    if (is_empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}
// Their common part; empty_rect() when they do not meet.
constexpr RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return is_empty(r) ? empty_rect() : r;
}
constexpr RECT offset(const RECT& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
// Whether a covers all of b.
constexpr bool covers(const RECT& a, const RECT& b) {
    return a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
}
constexpr RECT client_rect(int w, int h) {
    return RECT{0, 0, w, h};
}

} // namespace win::detail

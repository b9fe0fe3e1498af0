#include "output/clip.h"

namespace krv {

void shift_clip(std::int16_t* zz) {
    detail::shift_clip_n<8>(zz);
}

void shift_clip_4x4(std::int16_t* zz) {
    detail::shift_clip_n<4>(zz);
}

} // namespace krv

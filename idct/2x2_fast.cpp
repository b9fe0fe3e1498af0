// The 2x2 transform of the fast kernel sets, bit for bit the reference one
// (2d_ref.cpp): the 2-point kernel written out over the block's corner.  Its
// two products are table look-ups, as in the baseline 4x4 transform: a
// vector would spend more on gathering four entries than the look-ups cost.
#include "common/kernel_set.h"

#include "idct/2d.h"
#include "idct/2dtbl.h"

KRV_SET_BEGIN

void fidct2x2(std::int16_t* x) {
    using i16 = std::int16_t;
    // e0, e1 = p +- Co1(q); f0, f1 = Co1(r) +- h(t), h(t) = (t + 1) >> 1.
    const i16 p = x[0], cq = Co1(x[1]), cr = Co1(x[8]);
    const auto ht = static_cast<i16>(static_cast<i16>(x[9] + 1) >> 1);
    const auto e0 = static_cast<i16>(p + cq), e1 = static_cast<i16>(p - cq);
    const auto f0 = static_cast<i16>(cr + ht), f1 = static_cast<i16>(cr - ht);
    x[0] = static_cast<i16>(e0 + f0);
    x[1] = static_cast<i16>(e1 + f1);
    x[8] = static_cast<i16>(e0 - f0);
    x[9] = static_cast<i16>(e1 - f1);
}

KRV_SET_END

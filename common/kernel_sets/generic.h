// The generic set: the compilers' generic vectors of eight 16-bit lanes, no
// processor's instructions named, so that it builds wherever the compiler
// has vector extensions; on aarch64 they become NEON.  GCC widens the high
// halves of products and the saturating sums to 32-bit lanes there, so with
// GCC on aarch64 those few operations are NEON's own (idct/lanes_neon.h).
#pragma once
#if defined(__aarch64__) && !defined(__clang__)
#include <arm_neon.h>
#define KRV_SET_LANE_OPS "idct/lanes_neon.h"
#else
#define KRV_SET_LANE_OPS "idct/lanes_generic.h"
#endif

#define KRV_SET_WIDE 0
#define KRV_SET_ROUNDING_MULHI 0
#define KRV_SET_RUNS_HERE true
#define KRV_SET_TARGET_PUSH
#define KRV_SET_TARGET_POP

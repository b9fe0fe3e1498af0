// The baseline set: any x86-64 (SSE2), in vectors of eight 16-bit lanes.
#pragma once
#include <immintrin.h>

#define KRV_SET_WIDE 0
#define KRV_SET_ROUNDING_MULHI 0
#define KRV_SET_LANE_OPS "idct/lanes_x86.h"
#define KRV_SET_RUNS_HERE true
#define KRV_SET_TARGET_PUSH
#define KRV_SET_TARGET_POP

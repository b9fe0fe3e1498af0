// The avx2 set: the x86-64-v3 generation (AVX2, BMI1 and 2, FMA, LZCNT,
// MOVBE), in vectors of sixteen 16-bit lanes where that pays.
#pragma once
#include <immintrin.h>

#define KRV_SET_WIDE 1
// BMI2 (pdep, tzcnt): the bit selection of the refinement kernels.
#define KRV_SET_BMI2 1
#define KRV_SET_ROUNDING_MULHI 1
#define KRV_SET_LANE_OPS "idct/lanes_x86.h"
// The features its code can use (every processor with them has the rest of
// x86-64-v3).
#define KRV_SET_RUNS_HERE                                                                          \
    (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&                            \
     __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma"))
#if defined(__clang__)
#define KRV_SET_TARGET_PUSH                                                                        \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,fma,lzcnt,movbe\"))), \
apply_to = function)")
#define KRV_SET_TARGET_POP _Pragma("clang attribute pop")
#else
#define KRV_SET_TARGET_PUSH _Pragma("GCC push_options") _Pragma("GCC target(\"arch=x86-64-v3\")")
#define KRV_SET_TARGET_POP _Pragma("GCC pop_options")
#endif

// The frame of a fast kernel source.  Such a source is compiled once for each
// fast kernel set, with KRV_SET defined to the set's name (baseline: any
// x86-64, SSE2; avx2: the x86-64-v3 generation).  Everything it defines lies
// between KRV_SET_BEGIN and KRV_SET_END, in namespace krv::KRV_SET, so that
// the two builds share no symbol.
//
// The avx2 build compiles that region for x86-64-v3 through the compiler's
// target pragma rather than a command-line flag: code from headers included
// before the region (the standard library's) stays plain x86-64, so no copy
// of it built for the newer processors can be picked by the linker for the
// other sets.  Include every standard header the source needs before
// KRV_SET_BEGIN; our own headers of kernel templates are included inside it.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#ifndef KRV_SET
#error "a fast kernel source is compiled with KRV_SET defined to its set's name"
#endif

#define KRV_SET_NAME_baseline 1
#define KRV_SET_NAME_avx2 2
#define KRV_SET_CAT(a, b) a##b
#define KRV_SET_ID(s) KRV_SET_CAT(KRV_SET_NAME_, s)
// 1 in the baseline build, 2 in the avx2 build, for `if constexpr`.
#define KRV_SET_IS_AVX2 (KRV_SET_ID(KRV_SET) == KRV_SET_NAME_avx2)

#if KRV_SET_IS_AVX2
#if defined(__clang__)
#define KRV_TARGET_PUSH                                                                            \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,fma,lzcnt,movbe\"))), \
apply_to = function)")
#define KRV_TARGET_POP _Pragma("clang attribute pop")
#else
#define KRV_TARGET_PUSH _Pragma("GCC push_options") _Pragma("GCC target(\"arch=x86-64-v3\")")
#define KRV_TARGET_POP _Pragma("GCC pop_options")
#endif
#else
#define KRV_TARGET_PUSH
#define KRV_TARGET_POP
#endif

#define KRV_SET_BEGIN                                                                              \
    KRV_TARGET_PUSH namespace krv {                                                                \
        namespace KRV_SET {
#define KRV_SET_END                                                                                \
    }                                                                                              \
    }                                                                                              \
    KRV_TARGET_POP

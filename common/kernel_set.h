// The frame of a fast kernel source.  Such a source is compiled once for each
// fast kernel set this build has (common/kernel_sets.def), with KRV_SET defined to
// the set's name.  Everything it defines lies between KRV_SET_BEGIN and
// KRV_SET_END, in namespace krv::KRV_SET, so that the builds share no symbol.
//
// The set's own header, common/kernel_sets/<name>.h, included here, says what its
// code may use:
//   KRV_SET_WIDE            1 where the set works in 32-byte vectors
//                           (16 lanes of 16 bits), else 0 (8 lanes);
//   KRV_SET_ROUNDING_MULHI  1 where its lane operations have mulhrs, the
//                           rounded high half of a product shifted by 15;
//   KRV_SET_LANE_OPS        the header of its lane operations on 16-bit
//                           vectors (exact_product.h);
//   KRV_SET_RUNS_HERE       an expression, true where this processor runs it;
//   KRV_SET_TARGET_PUSH, KRV_SET_TARGET_POP
//                           around the set's region, the compiler's target
//                           pragma for a newer processor, or nothing.
// A target pragma rather than a command-line flag: code from headers included
// before the region (the standard library's) stays plain, so no copy of it
// built for newer processors can be picked by the linker for the other sets.
// Include every standard header the source needs before KRV_SET_BEGIN; our
// own headers of kernel templates are included inside it.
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
// The fast kernels read and write words and vectors in memory as a
// little-endian processor lays them out; CMake builds none on a big-endian
// one, which decodes through the reference kernels.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fast kernel sets are built for little-endian processors only"
#endif

#define KRV_SET_STRING(x) #x
#define KRV_SET_HEADER(x) KRV_SET_STRING(x)
// (unformatted: a space in the path would be one in the file's name)
// clang-format off
#include KRV_SET_HEADER(common/kernel_sets/KRV_SET.h)
// clang-format on

#define KRV_SET_BEGIN                                                                              \
    KRV_SET_TARGET_PUSH namespace krv {                                                            \
        namespace KRV_SET {
#define KRV_SET_END                                                                                \
    }                                                                                              \
    }                                                                                              \
    KRV_SET_TARGET_POP

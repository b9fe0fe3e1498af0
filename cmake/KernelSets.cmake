# The fast kernel sets this build has, read from common/kernel_sets.def, the list
# the dispatcher, the tests, the fuzz target and the benchmarks read too:
#   KRV_KERNEL_SETS   the sets built for this processor, in the list's order
#   KRV_SETS_BUILT    the same as the dispatcher's definition,
#                     KRV_BUILT(name) for each
# A big-endian processor gets none: the fast kernels load little-endian
# words, and the reference kernels run everywhere.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/common/kernel_sets.def)
file(STRINGS ${CMAKE_SOURCE_DIR}/common/kernel_sets.def krv_set_lines REGEX "^KRV_KERNEL_SET\\(")
set(KRV_KERNEL_SETS)
set(KRV_SETS_BUILT)
foreach(line ${krv_set_lines})
  if(NOT line MATCHES "^KRV_KERNEL_SET\\(([A-Za-z0-9_]+), *\"([^\"]*)\"\\)")
    message(FATAL_ERROR "common/kernel_sets.def: cannot read the line: ${line}")
  endif()
  set(krv_set ${CMAKE_MATCH_1})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "${CMAKE_MATCH_2}" AND NOT CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    list(APPEND KRV_KERNEL_SETS ${krv_set})
    string(APPEND KRV_SETS_BUILT "KRV_BUILT(${krv_set})")
  endif()
endforeach()
message(STATUS "Kernel sets: reference ${KRV_KERNEL_SETS}")

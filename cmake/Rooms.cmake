# The decoder's rooms, each a library of its own that sees only its own
# headers and those of the rooms it may lean on.  Each room compiles against a
# directory of its own (build/rooms/<room>/) that holds links to exactly those
# rooms' folders, so an include of any other room fails to build.  Sources
# named *_fast.cpp hold fast kernels: each is compiled once for every kernel
# set in KRV_KERNEL_SETS (cmake/KernelSets.cmake, common/kernel_set.h), the
# rest once.
#
# Lowest first; a room lists the rooms it calls down into.
set(KRV_ROOMS
  "common      common"
  "dib         dib                  common"
  "idct        idct                 common"
  "output      output               common dib"
  "segments    decoder/segments     common"
  "tables      decoder/tables       common segments"
  "entropy     decoder/entropy      common segments tables idct"
  "headers     decoder/headers      common segments tables output"
  "progressive decoder/progressive  common segments tables entropy output parallel"
  "parallel    decoder/parallel     common segments entropy output"
  "kernels     kernels              common entropy idct output progressive"
  "driver      decoder/driver       common dib output segments tables entropy headers progressive parallel kernels")
# Files a room holds outside its folder: the decoder's entry is the driver's.
set(KRV_ROOM_FILES_driver decoder/jpg.h)

foreach(entry IN LISTS KRV_ROOMS)
  string(REGEX REPLACE " +" ";" entry "${entry}")
  list(POP_FRONT entry room dir)
  set(KRV_ROOM_DIR_${room} ${dir})
  set(KRV_ROOM_DEPS_${room} ${entry})
  list(APPEND KRV_ROOM_NAMES ${room})
endforeach()

# The rooms that room leans on, directly or through others.
function(krv_room_closure room out)
  set(seen)
  set(pending ${KRV_ROOM_DEPS_${room}})
  while(pending)
    list(POP_FRONT pending r)
    if(NOT r IN_LIST seen)
      list(APPEND seen ${r})
      list(APPEND pending ${KRV_ROOM_DEPS_${r}})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# build/rooms/<room>/: links to the folders (and files) of the room, the rooms
# below it and the platform's headers.
function(krv_room_view room out)
  set(view ${CMAKE_BINARY_DIR}/rooms/${room})
  krv_room_closure(${room} below)
  file(REMOVE_RECURSE ${view})
  foreach(r ${room} ${below})
    get_filename_component(parent ${view}/${KRV_ROOM_DIR_${r}} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${KRV_ROOM_DIR_${r}} ${view}/${KRV_ROOM_DIR_${r}} SYMBOLIC)
    foreach(f ${KRV_ROOM_FILES_${r}})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${f} ${view}/${f} SYMBOLIC)
    endforeach()
  endforeach()
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform ${view}/platform SYMBOLIC)
  set(${out} ${view} PARENT_SCOPE)
endfunction()

foreach(room ${KRV_ROOM_NAMES})
  krv_room_view(${room} KRV_ROOM_VIEW_${room})
endforeach()

# A core library `name`: a library name_<room> for each room, the driver's
# being `name` itself, each with OPTIONS and DEFINITIONS of its own (the fuzz
# build's instrumentation); PLATFORM: the platform targets or sources that
# the lowest room links or compiles in (the memory calls).
function(krv_add_core name)
  cmake_parse_arguments(CORE "" "" "OPTIONS;DEFINITIONS;PLATFORM_TARGETS;PLATFORM_SOURCES" ${ARGN})
  foreach(room ${KRV_ROOM_NAMES})
    set(target ${name}_${room})
    if(room STREQUAL "driver")
      set(target ${name})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${KRV_ROOM_DIR_${room}}/*.cpp)
    set(fast ${sources})
    list(FILTER sources EXCLUDE REGEX "_fast\\.cpp$")
    list(FILTER fast INCLUDE REGEX "_fast\\.cpp$")
    if(room STREQUAL "common")
      list(APPEND sources ${CORE_PLATFORM_SOURCES})
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PRIVATE ${KRV_ROOM_VIEW_${room}})
    target_compile_options(${target} PUBLIC ${CORE_OPTIONS})
    target_compile_definitions(${target} PRIVATE ${CORE_DEFINITIONS} "KRV_SETS_BUILT=${KRV_SETS_BUILT}")
    foreach(dep ${KRV_ROOM_DEPS_${room}})
      target_link_libraries(${target} PUBLIC ${name}_${dep})
    endforeach()
    if(room STREQUAL "common")
      target_link_libraries(${target} PUBLIC ${CORE_PLATFORM_TARGETS})
    endif()
    foreach(set ${KRV_KERNEL_SETS})
      if(fast)
        add_library(${target}_${set} OBJECT ${fast})
        target_include_directories(${target}_${set} PRIVATE ${KRV_ROOM_VIEW_${room}})
        # The fast kernels pass 32-byte vectors between inlined helpers; the
        # compilers' note that such a call would pass them differently with
        # AVX concerns no call of ours.  Optimised as -O3 (but in a Debug
        # build): its larger inlining budget keeps each block's path and each
        # region's colour conversion in one function (5 % of a half-size
        # decode in one thread with gcc).
        target_compile_options(${target}_${set} PRIVATE ${CORE_OPTIONS} -Wno-psabi
                               $<$<NOT:$<CONFIG:Debug>>:-O3>)
        target_compile_definitions(${target}_${set} PRIVATE KRV_SET=${set} ${CORE_DEFINITIONS})
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_${set}>)
      endif()
    endforeach()
  endforeach()
  # What uses the core (tools, tests) sees every room.
  target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
endfunction()

# Cross build for 64-bit ARM Linux with Debian's cross compilers
# (g++-aarch64-linux-gnu, libc6-dev-arm64-cross):
# and the viewer's libraries for arm64 from Debian's multiarch
# (tools/setup-arm64.sh):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake \
#     -DWKRV_GTEST_SOURCE=/usr/src/googletest
# With qemu-user installed, the tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WKRV_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${WKRV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WKRV_CROSS_TRIPLE}-g++)
# The cross toolchain's own folder, and / for the target's multiarch
# libraries (/usr/lib/aarch64-linux-gnu, found through
# CMAKE_LIBRARY_ARCHITECTURE) and their shared headers in /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${WKRV_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(WKRV_QEMU_AARCH64 qemu-aarch64)
# The target's libraries are the cross toolchain's: its loader would
# otherwise follow the build machine's ld.so.cache to the libraries of a
# multiarch install (/lib/aarch64-linux-gnu), of another C library release,
# and a program forked there has been seen to hang under qemu.
if(WKRV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WKRV_QEMU_AARCH64} -L /usr/${WKRV_CROSS_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${WKRV_CROSS_TRIPLE}/lib)
endif()

# SPDX-License-Identifier: MIT
# The common part of the toolchain files for Debian's cross compilers.
# The including file sets VTNH_CROSS_TRIPLET (the compilers' prefix, the
# sysroot below /usr), VTNH_CROSS_MULTIARCH (Debian's library folder name),
# VTNH_CROSS_QEMU (the qemu-user program) and CMAKE_SYSTEM_PROCESSOR.
#
# The programs built for the target run under qemu-user with the sysroot
# as its library prefix: CTest runs the suites through it, and
# gtest_discover_tests lists them through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VTNH_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VTNH_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VTNH_CROSS_MULTIARCH})
set(VTNH_CROSS_SYSROOT /usr/${VTNH_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH ${VTNH_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages from the build machine too: the only one found so is CLI11,
# which is headers only. yyjson comes from VTNH_YYJSON_DIR and GoogleTest
# is built for the target from its sources.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(VTNH_CROSS_QEMU_PATH ${VTNH_CROSS_QEMU})
if(VTNH_CROSS_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VTNH_CROSS_QEMU_PATH} -L ${VTNH_CROSS_SYSROOT})
endif()

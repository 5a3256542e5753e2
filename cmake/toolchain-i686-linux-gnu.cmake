# SPDX-License-Identifier: MIT
# Linux on 32-bit x86 (i386) with Debian's g++-i686-linux-gnu; programs run
# under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VTNH_CROSS_TRIPLET i686-linux-gnu)
set(VTNH_CROSS_MULTIARCH i386-linux-gnu)
set(VTNH_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)

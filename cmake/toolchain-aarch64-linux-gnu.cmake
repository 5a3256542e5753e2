# SPDX-License-Identifier: MIT
# Linux on 64-bit ARM (arm64) with Debian's g++-aarch64-linux-gnu;
# programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VTNH_CROSS_TRIPLET aarch64-linux-gnu)
set(VTNH_CROSS_MULTIARCH aarch64-linux-gnu)
set(VTNH_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)

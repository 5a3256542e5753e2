# SPDX-License-Identifier: MIT
# Linux on 32-bit ARM, hard float (armhf: ARMv7-A, Thumb-2, VFPv3-D16) with
# Debian's g++-arm-linux-gnueabihf; programs run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VTNH_CROSS_TRIPLET arm-linux-gnueabihf)
set(VTNH_CROSS_MULTIARCH arm-linux-gnueabihf)
set(VTNH_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_static.sh SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER BUILD_TYPE [SHARED_BUILD]
# Builds the static library (VTNH_STATIC=ON) in WORK_DIR with the given
# compilers and checks it: it defines exactly the header's functions and
# nothing else global, calls nothing outside the C library of Android API 21
# and yyjson, and a tiny C host builds and runs against its install; with
# SHARED_BUILD, also against an install of both into one prefix.
set -euo pipefail
src=$1 work=$2 cc=$3 cxx=$4 build_type=$5 shared=${6:-}
here=$(dirname "$0")
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DVTNH_WERROR=ON \
    -DVTNH_STATIC=ON -DVTNH_BUILD_TESTS=OFF -DVTNH_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work" -j2 >/dev/null
CC=$cc "$here/check_exports.sh" "$work/libvtnh.a" "$src/include/vtnh.h" "$src/src/vtnh.map"
"$here/check_android_libc.sh" "$work/libvtnh.a" "$src/abi/bionic-libc-api21-x86_64.txt"
"$here/check_install.sh" "$work" "$here/install_host" "$cc" static
[ -z "$shared" ] || "$here/check_install_both.sh" "$shared" "$work" "$here/install_host" "$cc"

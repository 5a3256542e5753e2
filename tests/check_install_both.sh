#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_install_both.sh SHARED_BUILD STATIC_BUILD HOST_SOURCE_DIR C_COMPILER
# Installs the shared and the static build into one prefix, in both orders,
# and checks that both stay usable: find_package(vtnh) and pkg-config's vtnh
# give the shared library, find_package(vtnh COMPONENTS static) and
# pkg-config's vtnh-static the static one, COMPONENTS shared the shared one.
set -euo pipefail
shared=$1 static=$2 src=$3 cc=$4
fail() { echo "install_both: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

links_shared() { readelf -d "$1" | grep 'NEEDED.*\[libvtnh\.so\.1\]' >/dev/null; }

check_host() { # EXE KIND LIBDIR: it runs, and needs libvtnh.so.1 exactly when KIND is shared
    if [ "$2" = shared ]; then
        links_shared "$1" || fail "$1 should use the shared library"
    else
        ! links_shared "$1" || fail "$1 should use the static library"
    fi
    LD_LIBRARY_PATH=$3 "$1" | grep '"handler":"Hello"' >/dev/null || fail "$1 did not run the handler"
}

for order in "shared static" "static shared"; do
    prefix=$tmp/${order// /-}
    for kind in $order; do
        dir=$shared
        [ "$kind" = static ] && dir=$static
        cmake --install "$dir" --prefix "$prefix" >/dev/null
    done
    pc=$(find "$prefix" -name vtnh.pc)
    libdir=$(dirname "$(dirname "$pc")")
    for f in libvtnh.a libvtnh.so.1 cmake/vtnh/vtnh-shared-targets.cmake cmake/vtnh/vtnh-static-targets.cmake \
        pkgconfig/vtnh-static.pc; do
        [ -e "$libdir/$f" ] || fail "$order: $f is missing after both installs"
    done
    grep -q '^Libs: -L' "$pc" || fail "$order: vtnh.pc is not the shared library's: $(cat "$pc")"

    export PKG_CONFIG_PATH=$libdir/pkgconfig
    # shellcheck disable=SC2046
    "$cc" -o "$tmp/pc_shared" "$src/host.c" $(pkg-config --cflags --libs vtnh)
    check_host "$tmp/pc_shared" shared "$libdir"
    # shellcheck disable=SC2046
    "$cc" -o "$tmp/pc_static" "$src/host.c" $(pkg-config --cflags --libs vtnh-static)
    check_host "$tmp/pc_static" static "$libdir"

    for ask in "" shared static; do
        build=$tmp/cm-${ask:-default}
        rm -rf "$build"
        cmake -S "$src" -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
            -DVTNH_HOST_KIND="$ask" >/dev/null || fail "$order: find_package(vtnh ${ask:+COMPONENTS $ask}) failed"
        cmake --build "$build" >/dev/null
        check_host "$build/host" "${ask:-shared}" "$libdir"
    done
done
# A kind that is not installed is not found.
prefix=$tmp/shared-only
cmake --install "$shared" --prefix "$prefix" >/dev/null
! cmake -S "$src" -B "$tmp/cm-missing" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DVTNH_HOST_KIND=static >/dev/null 2>&1 || fail "find_package(vtnh COMPONENTS static) found a shared-only install"
echo "install_both: shared and static in one prefix, in both orders; each host gets the kind it asks for"

#!/usr/bin/env bash
# Usage: check_install.sh BUILD_DIR HOST_SOURCE_DIR C_COMPILER
# Installs the build into a scratch prefix and builds a tiny C host against
# it through pkg-config and through find_package(vtnh).
set -euo pipefail
build=$1 src=$2 cc=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libvtnh.so.1' -printf '%h\n' | head -n 1)
[ -L "$libdir/libvtnh.so" ] && [ -L "$libdir/libvtnh.so.1" ] && [ -f "$libdir/libvtnh.so.1.0.0" ] ||
    { echo "install: the library and its SONAME links are not all installed" >&2; exit 1; }

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cc" -o "$tmp/host_pc" "$src/host.c" $(pkg-config --cflags --libs vtnh)
LD_LIBRARY_PATH=$libdir "$tmp/host_pc" | grep -q '"handler":"Hello"'

# find_package
cmake -S "$src" -B "$tmp/cm" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$tmp/cm" >/dev/null
LD_LIBRARY_PATH=$libdir "$tmp/cm/host" | grep -q '"handler":"Hello"'
echo "install: pkg-config and find_package hosts run against $prefix"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_install.sh BUILD_DIR HOST_SOURCE_DIR C_COMPILER [shared|static]
# Installs the build into a scratch prefix and builds a tiny C host against
# it through pkg-config and through find_package(vtnh). The reference of
# docs/ and the licence are installed with it, and the installed headers
# include only the C library's headers and each other. The library file is
# named after the version the installed header states. A shared install
# serves pkg-config without yyjson's development files; a static one brings
# yyjson into the host's link, and its hosts need no libvtnh.so.
set -euo pipefail
build=$1 src=$2 cc=$3 kind=${4:-shared}
fail() { echo "install: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
header=$(find "$prefix" -name vtnh.h)
[ -n "$header" ] || fail "no vtnh.h installed"
incdir=$(dirname "$header")
# Quoted includes name headers installed beside vtnh.h; every header met
# includes nothing else but the C library's.
checked="" pending=vtnh.h
while [ -n "$pending" ]; do
    name=${pending%% *}
    [ "$pending" = "$name" ] && pending="" || pending=${pending#* }
    case " $checked " in *" $name "*) continue ;; esac
    checked="$checked $name"
    [ -f "$incdir/$name" ] || fail "vtnh.h needs $name, which is not installed beside it"
    includes=$(grep -E '^\s*#\s*include' "$incdir/$name" | grep -vE '<(stddef|stdint|stdbool)\.h>' || true)
    while read -r line; do
        [ -n "$line" ] || continue
        own=$(sed -nE 's/^\s*#\s*include\s*"(vtnh[a-z0-9_]*\.h)"\s*$/\1/p' <<<"$line")
        [ -n "$own" ] || fail "the installed header $name includes more than the C library's headers and its own: $line"
        pending="${pending:+$pending }$own"
    done <<<"$includes"
done
version=$(sed -nE 's/^#define VTNH_VERSION_STRING "([0-9]+\.[0-9]+\.[0-9]+)"$/\1/p' "$incdir"/vtnh*.h)
[ -n "$version" ] || fail "the installed headers state no VTNH_VERSION_STRING"
[ -n "$(find "$prefix" -name vtnh.hpp)" ] || fail "no vtnh.hpp installed"
pc=$(find "$prefix" -name vtnh.pc)
[ -n "$pc" ] || fail "no vtnh.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for doc in conventions.md builtins.md validation.md services.md summary.md summary.schema.json LICENSE; do
    [ -f "$prefix/share/doc/vtnh/$doc" ] || fail "$doc is not installed into share/doc/vtnh"
done

case "$kind" in
    shared)
        [ -L "$libdir/libvtnh.so" ] && [ -L "$libdir/libvtnh.so.1" ] && [ -f "$libdir/libvtnh.so.$version" ] ||
            fail "the library and its SONAME links are not all installed"
        [ ! -e "$libdir/libvtnh.a" ] || fail "a shared build installs libvtnh.a"
        # Only the installed package is visible to pkg-config: yyjson's .pc
        # is not needed.
        pcflags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH= pkg-config --cflags --libs vtnh) ||
            fail "pkg-config cannot serve vtnh without yyjson's development files"
        ;;
    static)
        [ -f "$libdir/libvtnh.a" ] || fail "libvtnh.a is not installed"
        [ -z "$(find "$prefix" -name 'libvtnh.so*')" ] || fail "a static build installs libvtnh.so"
        grep -qE '^(Requires|Libs)\.private:.*yyjson' "$pc" || fail "vtnh.pc does not bring in yyjson: $(cat "$pc")"
        pcflags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --static --cflags --libs vtnh)
        ;;
    *) fail "kind '$kind' is neither shared nor static" ;;
esac

run_host() { # EXE: runs it and checks its output and what it loads
    local needed
    needed=$(readelf -d "$1" | awk '/NEEDED/ { print $5 }' | tr -d '[]')
    if [ "$kind" = static ]; then
        ! grep -q '^libvtnh' <<<"$needed" || fail "$1, linked with libvtnh.a, needs libvtnh.so"
    else
        grep -qx 'libvtnh.so.1' <<<"$needed" || fail "$1 does not need libvtnh.so.1"
    fi
    LD_LIBRARY_PATH=$libdir "$1" | grep '"handler":"Hello"' >/dev/null || fail "$1 did not run the handler"
}

# pkg-config
# shellcheck disable=SC2086
"$cc" -o "$tmp/host_pc" "$src/host.c" $pcflags
run_host "$tmp/host_pc"

# find_package
cmake -S "$src" -B "$tmp/cm" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$tmp/cm" >/dev/null
run_host "$tmp/cm/host"
echo "install: $kind library; pkg-config and find_package hosts run against $prefix"

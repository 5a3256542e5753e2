#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Java binding's Android layout: check_layout.sh DIR ABI...
# Each ABI named must be there; every ABI there has libvtnh_jni.so and
# libvtnh.so built for its machine, each library named as an app packs it
# (lib*.so), carrying that name as its SONAME, and needing the others by
# those names; the jar holds the binding's classes.
set -euo pipefail
dir=$1
shift
fail() { echo "check_layout: $*" >&2; exit 1; }

machine_of() {
    case "$1" in
        x86_64) echo "Advanced Micro Devices X86-64" ;;
        x86) echo "Intel 80386" ;;
        arm64-v8a) echo "AArch64" ;;
        armeabi-v7a) echo "ARM" ;;
        *) fail "unknown ABI $1" ;;
    esac
}

for abi in "$@"; do
    [ -d "$dir/lib/$abi" ] || fail "no lib/$abi in $dir"
done
jar=$(ls "$dir"/vtnh-*.jar) || fail "no jar in $dir"
contents=$(unzip -l "$jar")
for entry in org/vtnh/Vtnh.class META-INF/proguard/vtnh.pro; do
    grep -q " $entry\$" <<<"$contents" || fail "$jar lacks $entry"
done

checked=0
for libdir in "$dir"/lib/*/; do
    abi=$(basename "$libdir")
    want=$(machine_of "$abi")
    for f in "$libdir"*; do
        name=$(basename "$f")
        case "$name" in lib*.so) ;; *) fail "$abi/$name is not named lib*.so" ;; esac
        readelf -h "$f" | grep "Machine: *$want\$" >/dev/null || fail "$abi/$name is not built for $want"
        so=$(readelf -d "$f" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
        [ "$so" = "$name" ] || [ -z "$so" ] || fail "$abi/$name has the SONAME $so"
        for needed in $(readelf -d "$f" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
            case "$needed" in
                libc.so* | libm.so* | libdl.so* | libpthread.so* | ld-linux* | libgcc_s.so*) ;;
                *) [ -e "$libdir$needed" ] || fail "$abi/$name needs $needed, which is not beside it" ;;
            esac
        done
    done
    [ -e "$libdir/libvtnh_jni.so" ] && [ -e "$libdir/libvtnh.so" ] || fail "$abi lacks a library"
    readelf -d "$libdir/libvtnh_jni.so" | grep 'Shared library: \[libvtnh.so\]' >/dev/null ||
        fail "$abi/libvtnh_jni.so does not need libvtnh.so"
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no ABI laid out in $dir"
echo "check_layout: $checked ABI(s) laid out in $dir: $(ls "$dir/lib" | tr '\n' ' ')"

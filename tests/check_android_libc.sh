#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_android_libc.sh LIBRARY SYMBOL_LIST
# Every symbol that LIBRARY (libvtnh.so.* or libvtnh.a, or a library built
# on it) leaves undefined, other than yyjson's and vtnh's own, is in SYMBOL_LIST, the C library symbols that an app
# for Android API 21 may link against: no glibc-only call and no call added
# to Android later slips in.
set -euo pipefail
lib=$1 list=$2
export LC_ALL=C
fail() { echo "android libc: $*" >&2; exit 1; }
[ -s "$list" ] || fail "no symbol list $list"

case "$lib" in
    *.a)
        # The linker defines the GOT symbol itself.
        undefined=$(nm -u "$lib" | awk 'NF == 2 && $1 == "U" { print $2 }' | grep -vx '_GLOBAL_OFFSET_TABLE_' || true) ;;
    *)
        # Weak references that the toolchain's start files add, not calls.
        undefined=$(readelf --dyn-syms -W "$lib" | awk 'NR > 3 && $7 == "UND" && $8 != "" { print $8 }' |
            sed 's/@.*//' | grep -vxE '_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__' || true) ;;
esac
[ -n "$undefined" ] || fail "$lib leaves no symbol undefined: not a library that calls the C library"
libc=$(grep -vE '^((unsafe_)?yyjson_|vtnh_)' <<<"$undefined" | sort -u)
outside=$(comm -23 <(echo "$libc") <(sort -u "$list"))
[ -z "$outside" ] || fail "$(basename "$lib") calls what Android API 21's C library lacks:" $outside
echo "android libc: the $(wc -l <<<"$libc") C library symbols $(basename "$lib") needs are all in API 21"

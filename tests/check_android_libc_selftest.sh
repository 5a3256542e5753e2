#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_android_libc_selftest.sh C_COMPILER SYMBOL_LIST
# The Android C library check passes a small shared object that calls
# memcpy and fails the same object calling mempcpy (glibc's, not Android
# API 21's), naming it.
set -euo pipefail
cc=$1 list=$2
check=$(dirname "$0")/check_android_libc.sh
fail() { echo "android libc self-test: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/probe.c" <<'C'
#define _GNU_SOURCE
#include <string.h>
void *probe(void *to, const void *from, size_t n) { return COPY(to, from, n); }
C
"$cc" -shared -fPIC -O0 -fno-builtin -DCOPY=memcpy -o "$tmp/libmemcpy.so" "$tmp/probe.c"
"$cc" -shared -fPIC -O0 -fno-builtin -DCOPY=mempcpy -o "$tmp/libmempcpy.so" "$tmp/probe.c"

"$check" "$tmp/libmemcpy.so" "$list" || fail "a memcpy call fails the check"
rc=0
out=$("$check" "$tmp/libmempcpy.so" "$list" 2>&1) || rc=$?
[ "$rc" -ne 0 ] || fail "a mempcpy call passes the check"
grep -qw mempcpy <<<"$out" || { echo "$out" >&2; fail "the failure does not name mempcpy"; }
echo "android libc self-test: memcpy passes, mempcpy fails: $out"

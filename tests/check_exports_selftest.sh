#!/usr/bin/env bash
# Usage: check_exports_selftest.sh C_COMPILER HEADER MAP
# The export check reads each function's version node from the map: a
# scratch library defining the header's functions, linked with a map that
# puts the first of them under a newer node VTNH_9.9, passes against that map
# and fails against the real one (where it is at an older node); the real
# map's library with one more global function fails too, naming it.
set -euo pipefail
cc=$1 header=$2 map=$3
check=$(dirname "$0")/check_exports.sh
fail() { echo "exports self-test: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

names=$(grep -oE '^VTNH_API [^(]*\bvtnh_[a-z0-9_]+\(' "$header" | grep -oE 'vtnh_[a-z0-9_]+')
first=$(head -n 1 <<<"$names")
# Every stub calls the C library, as the library does.
{
    echo '#include <stdlib.h>'
    for n in $names; do echo "void $n(void *p) { free(p); }"; done
    echo 'void vtnh_extra(void *p) { free(p); }'
} >"$tmp/stubs.c"
# The real map with that function moved into a node of its own.
awk -v f="$first" '$1 == f ";" { next } { print }' "$map" >"$tmp/newer.map"
printf 'VTNH_9.9 {\n  global:\n    %s;\n} VTNH_1.0;\n' "$first" >>"$tmp/newer.map"
# The real map with one more function.
sed "0,/global:/s//global:\n    vtnh_extra;/" "$map" >"$tmp/extra.map"

link() { # MAP OUT
    "$cc" -shared -fPIC -O0 -o "$2" -Wl,-soname,libvtnh.so.1 -Wl,--version-script="$1" "$tmp/stubs.c"
}
link "$tmp/newer.map" "$tmp/newer.so"
link "$tmp/extra.map" "$tmp/extra.so"

"$check" "$tmp/newer.so" "$header" "$tmp/newer.map" >/dev/null ||
    fail "a function under a newer node fails the check against its own map"
rc=0
out=$("$check" "$tmp/newer.so" "$header" "$map" 2>&1) || rc=$?
[ "$rc" -ne 0 ] || fail "$first@@VTNH_9.9 passes against a map that puts it under an older node"
grep -q "$first@@VTNH_9.9" <<<"$out" || { echo "$out" >&2; fail "the failure does not name $first@@VTNH_9.9"; }
rc=0
out=$("$check" "$tmp/extra.so" "$header" "$map" 2>&1) || rc=$?
[ "$rc" -ne 0 ] || fail "a library exporting vtnh_extra passes"
grep -q vtnh_extra <<<"$out" || { echo "$out" >&2; fail "the failure does not name vtnh_extra"; }
echo "exports self-test: $first at VTNH_9.9 passes by its map and fails by the real one; an extra export fails"

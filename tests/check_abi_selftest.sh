#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_abi_selftest.sh SOURCE_DIR BASELINE C_COMPILER CXX_COMPILER BUILD_TYPE
# The ABI check refuses what it must: a scratch copy of the library built
# with one parameter type changed fails it with abidiff's report naming the
# function; the same copy with one function added fails it with the request
# for a new version node; a function of VTNH_1.0 moved to VTNH_1.1, and one
# of VTNH_1.1 changed, fail it too.
set -euo pipefail
src=$1 baseline=$2 cc=$3 cxx=$4 build_type=$5
check=$(dirname "$0")/check_abi.sh
fail() { echo "abi self-test: $*" >&2; exit 1; }
if ! command -v abidiff >/dev/null 2>&1; then
    [ -n "${CI:-}" ] && fail "abidiff not found (scripts/setup.sh installs abigail-tools)"
    echo "abi self-test: abidiff not found, skipped"
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/src"
cp -R "$src/CMakeLists.txt" "$src/cmake" "$src/include" "$src/src" "$tmp/src/"

build() {
    cmake -S "$tmp/src" -B "$tmp/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DVTNH_BUILD_TESTS=OFF -DVTNH_BUILD_TOOLS=OFF -DVTNH_BUILD_DOTNET=OFF >/dev/null
    cmake --build "$tmp/build" -j2 >/dev/null
}
expect_failure() { # WHAT TEXT...: the check fails and its output holds each TEXT
    local what=$1 out rc=0 text
    shift
    out=$("$check" "$baseline" "$tmp/build/libvtnh.so.1" "$tmp/src/include" 2>&1) || rc=$?
    [ "$rc" -eq 1 ] || { echo "$out" >&2; fail "$what: the check exited with $rc, not 1"; }
    for text in "$@"; do
        grep -qF -- "$text" <<<"$out" || { echo "$out" >&2; fail "$what: the output lacks '$text'"; }
    done
    echo "abi self-test: $what fails the check"
}

# One parameter type changed: int index becomes long index, in the header
# and in the one unit that defines the function.
def=$(grep -rlE '^[^;]*\bvtnh_warning\(int [a-z_]+\) *\{' "$tmp/src/src")
[ -n "$def" ] && [ "$(wc -l <<<"$def")" -eq 1 ] || fail "no single unit of src/ defines vtnh_warning(int ...)"
sed -i 's/\bvtnh_warning(int /vtnh_warning(long /' "$tmp/src/include/vtnh.h" "$def"
[ "$(grep -l 'vtnh_warning(long ' "$tmp/src/include/vtnh.h" "$def" | wc -l)" -eq 2 ] ||
    fail "vtnh_warning(int ...) is not declared in vtnh.h and defined in $def as expected"
build
expect_failure "a changed parameter type" "vtnh_warning(int)" "parameter 1 of type 'int' changed"

# The types as before, one function added at VTNH_1.0.
sed -i 's/\bvtnh_warning(long /vtnh_warning(int /' "$tmp/src/include/vtnh.h" "$def"
printf '\nextern "C" VTNH_API int vtnh_added_for_the_check(void) { return 0; }\n' >>"$def"
sed -i 's/^\(\s*\)vtnh_init;/\1vtnh_init;\n\1vtnh_added_for_the_check;/' "$tmp/src/src/vtnh.map"
grep -q 'vtnh_added_for_the_check;' "$tmp/src/src/vtnh.map" || fail "could not add a function to the map"
build
expect_failure "an added function" "vtnh_added_for_the_check" "a new function needs a new version node"

# A released function moved to the next node: vtnh_init from VTNH_1.0 to
# VTNH_1.1.
cp "$src/src/vtnh.map" "$tmp/src/src/vtnh.map"
sed -i '/^\s*vtnh_init;$/d' "$tmp/src/src/vtnh.map"
sed -i 's/^\(\s*\)vtnh_warnings_clear;/\1vtnh_warnings_clear;\n\1vtnh_init;/' "$tmp/src/src/vtnh.map"
[ "$(sed -n '/^VTNH_1.1/,/^}/p' "$tmp/src/src/vtnh.map" | grep -c 'vtnh_init;')" -eq 1 ] ||
    fail "could not move vtnh_init to VTNH_1.1 in the map"
build
expect_failure "a VTNH_1.0 function moved to VTNH_1.1" "vtnh_init (VTNH_1.0 -> VTNH_1.1)" \
    "moved to another node"

# A function of VTNH_1.1 changed: vtnh_alert(int) takes a long.
cp "$src/src/vtnh.map" "$tmp/src/src/vtnh.map"
def11=$(grep -rlE '^[^;]*\bvtnh_alert\(int [a-z_]+\) *\{' "$tmp/src/src")
[ -n "$def11" ] && [ "$(wc -l <<<"$def11")" -eq 1 ] || fail "no single unit of src/ defines vtnh_alert(int ...)"
sed -i 's/\bvtnh_alert(int /vtnh_alert(long /' "$tmp/src/include/vtnh.h" "$def11"
build
expect_failure "a changed VTNH_1.1 function" "vtnh_alert(int)" "parameter 1 of type 'int' changed"

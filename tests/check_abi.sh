#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_abi.sh BASELINE LIBRARY HEADERS_DIR
# Compares the ABI of LIBRARY (built with debug information) with the stored
# BASELINE by abidiff and decides from abidiff's exit status: 0 passes; any
# difference (a function removed or changed, a type changed, a symbol
# version changed, a function added) fails with abidiff's report. The
# baseline holds every released version node (VTNH_1.0, VTNH_1.1, ...): a
# function of one that changes its type or moves to another node fails, and
# the message names the move. Source locations and parameter names are not
# part of the comparison.
# Exits 77 (skipped) when abidiff is missing, unless CI is set.
set -euo pipefail
baseline=$1 lib=$2 headers=$3
fail() { echo "abi: $*" >&2; exit 1; }

if ! command -v abidiff >/dev/null 2>&1; then
    [ -n "${CI:-}" ] && fail "abidiff not found (scripts/setup.sh installs abigail-tools)"
    echo "abi: abidiff not found, skipped (scripts/setup.sh installs abigail-tools)"
    exit 77
fi
[ -f "$baseline" ] || fail "no baseline $baseline (scripts/abi-baseline.sh writes it)"

# abidiff's exit status is a bit set: 1 error, 2 usage error, 4 an ABI
# change, 8 an incompatible ABI change.
rc=0
report=$(abidiff --no-show-locs --fail-no-debug-info --drop-private-types \
    --exported-interfaces-only --headers-dir2 "$headers" "$baseline" "$lib" 2>&1) || rc=$?
[ "$rc" -eq 0 ] && { echo "abi: $(basename "$lib") matches $(basename "$baseline")"; exit 0; }
echo "$report" >&2
((rc & 3)) && fail "abidiff could not compare $lib with $baseline (exit status $rc)"

# A released function that the library now exports at another node: abidiff
# reports it removed from its old node.
nodes_now=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && $8 ~ /^vtnh_[a-z0-9_]+@@VTNH_/ { print $8 }')
moved=""
for sym in $(sed -nE "s/^ *\[D\] 'function [^']*' *\{(vtnh_[a-z0-9_]+@@VTNH_[0-9.]+)\}.*/\1/p" <<<"$report"); do
    now=$(grep -E "^${sym%@@*}@@" <<<"$nodes_now" || true)
    [ -n "$now" ] && moved="$moved ${sym%@@*} (${sym#*@@} -> ${now#*@@})"
done
[ -z "$moved" ] || fail "a function of a released version node moved to another node:$moved;" \
    "it must keep its node (add a new function instead)"

# Only functions (or variables) added, nothing removed or changed: the
# interface grew, which the version node and the baseline must record.
summary() { # KIND FIELD: the count of FIELD in the "KIND changes summary" line
    echo "$report" | sed -n "s/^$1 changes summary: .*\b\([0-9][0-9]*\) $2.*/\1/p" | head -n 1
}
if (((rc & 8) == 0)) &&
    [ "$(summary Functions Removed)" = 0 ] && [ "$(summary Functions Changed)" = 0 ] &&
    [ "$(summary Variables Removed)" = 0 ] && [ "$(summary Variables Changed)" = 0 ] &&
    echo "$report" | grep -E '^[0-9]+ Added (function|variable)' >/dev/null; then
    latest=$(grep -oE "version='VTNH_[0-9.]+'" "$baseline" | sort -u -V | tail -n 1 | tr -d "'" | sed 's/version=//')
    fail "a new function needs a new version node in src/vtnh.map (after $latest, the latest" \
         "released one) and a new baseline: scripts/abi-baseline.sh"
fi
fail "the library's ABI differs from $baseline (abidiff exit status $rc); a deliberate change" \
     "needs a new soname or version node and a new baseline: scripts/abi-baseline.sh"

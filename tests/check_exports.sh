#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_exports.sh LIBRARY HEADER MAP
# The library's dynamic symbols: the defined ones are exactly the functions
# the header declares, each at the version node of the release that added it
# (@@VTNH_1.0, or the node named by its "@since" mark in the header), and the
# map names exactly those, each in that node; the undefined ones come only
# from the C library and yyjson. With the sources beside the header,
# docs/conventions.md names every function of a release after 1.0.
# For the static libvtnh.a: the global symbols its objects define are
# exactly the header's functions (everything else is local), and the ones
# they leave undefined are yyjson's or defined by the C library (found
# through the C compiler named by CC, default cc).
set -euo pipefail
lib=$1 header=$2 map=$3
export LC_ALL=C
fail() { echo "exports: $*" >&2; exit 1; }

# "name node" for every function the header declares: the node of the
# "@since X.Y" mark in its comment, else VTNH_1.0.
declared_nodes=$(awk '
    /\/\*\*/ { since = "" }
    /@since [0-9]+\.[0-9]+/ { match($0, /@since [0-9]+\.[0-9]+/); since = substr($0, RSTART + 7, RLENGTH - 7) }
    /^VTNH_API / && match($0, /vtnh_[a-z0-9_]+\(/) {
        print substr($0, RSTART, RLENGTH - 1), "VTNH_" (since == "" ? "1.0" : since); since = ""
    }' "$header" | sort)
# "name node" for every function the map exports: the node of its block.
mapped_nodes=$(awk '
    /^VTNH_[0-9.]+ *\{/ { node = $1; sub(/\{.*/, "", node); global = 0 }
    /global:/ { global = 1; next }
    /local:/ { global = 0 }
    global && match($0, /vtnh_[a-z0-9_]+/) { print substr($0, RSTART, RLENGTH), node }' "$map" | sort)
declared=$(echo "$declared_nodes" | awk '{ print $1 }')
nodes=$(echo "$declared_nodes" | awk '{ print $2 }' | sort -u)
[ -n "$declared" ] || fail "no functions found in $header"
[ "$(grep -c '^VTNH_API [^(]*\bvtnh_[a-z0-9_]*(' "$header")" -eq "$(echo "$declared" | wc -l)" ] ||
    fail "a declaration of $header was not read"
diff <(echo "$declared") <(echo "$mapped_nodes" | awk '{ print $1 }') >/dev/null || {
    diff <(echo "$declared") <(echo "$mapped_nodes" | awk '{ print $1 }') >&2 || true
    fail "the map and the header name different functions"
}
diff <(echo "$declared_nodes") <(echo "$mapped_nodes") >/dev/null || {
    diff <(echo "$declared_nodes") <(echo "$mapped_nodes") >&2 || true
    fail "the map puts a function in another version node than its @since mark in the header"
}
# Each node after the first inherits the one before it.
prev=""
while read -r node; do
    if [ -n "$prev" ]; then
        grep -qE "^\} *$prev *;" <(sed -n "/^$node *{/,/^}/p" "$map") ||
            fail "version node $node does not inherit $prev"
    fi
    prev=$node
done < <(grep -oE '^VTNH_[0-9.]+' "$map")

if [[ $lib == *.a ]]; then
    defined=$(nm -g --defined-only "$lib" | awk 'NF == 3 { print $3 }' | sort)
    diff <(echo "$declared") <(echo "$defined") >/dev/null || {
        diff <(echo "$declared") <(echo "$defined") >&2 || true
        fail "the archive's global symbols differ from the header's functions"
    }
    libc=$("${CC:-cc}" -print-file-name=libc.so.6)
    [ -f "$libc" ] || fail "no C library found by ${CC:-cc}"
    undefined=$(nm -u "$lib" | awk 'NF == 2 { print $2 }' | grep -vE '^(unsafe_)?yyjson_[a-z0-9_]+$|^_GLOBAL_OFFSET_TABLE_$' | sort -u)
    bad=$(comm -23 <(echo "$undefined") <(nm -D --defined-only "$libc" | awk '{ print $3 }' | sed 's/@.*//' | sort -u))
    [ -z "$bad" ] || fail "undefined symbols outside the C library and yyjson:" $bad
    echo "exports: $(echo "$declared" | wc -l) functions, no other global symbol"
    exit 0
fi

# Global and weak symbols only: some linkers (aarch64's) also put local
# section symbols into the dynamic table.
syms=$(readelf --dyn-syms -W "$lib" | awk 'NR > 3 && $8 != "" && $5 != "LOCAL" { print $5, $7, $8 }')
# The node names themselves are defined too, as absolute symbols.
defined=$(echo "$syms" | awk '$2 != "UND" { print $3 }' | grep -vE '^VTNH_[0-9.]+$' | sort)
expected=$(echo "$declared_nodes" | awk '{ print $1 "@@" $2 }' | sort)
diff <(echo "$expected") <(echo "$defined") >/dev/null || {
    diff <(echo "$expected") <(echo "$defined") >&2 || true
    fail "exported symbols differ from the header's functions at their version nodes"
}
node_syms=$(echo "$syms" | awk '$2 != "UND" { print $3 }' | grep -E '^VTNH_[0-9.]+$' | sort)
[ "$node_syms" = "$nodes" ] || fail "version nodes defined: $(echo $node_syms); expected: $(echo $nodes)"

undefined=$(echo "$syms" | awk '$2 == "UND" { print $3 }')
bad=$(echo "$undefined" | grep -vE '@GLIBC_[0-9.]+$|^(unsafe_)?yyjson_[a-z0-9_]+$|^_(ITM_deregisterTMCloneTable|ITM_registerTMCloneTable|_gmon_start__)$' || true)
[ -z "$bad" ] || fail "undefined symbols outside the C library and yyjson: $bad"

needed=$(readelf -d "$lib" | awk '/NEEDED/ { print $5 }' | tr -d '[]' | sort | tr '\n' ' ')
for n in $needed; do
    case "$n" in libc.so.*|libyyjson.so.*) ;; *) fail "needs $n" ;; esac
done
soname=$(readelf -d "$lib" | awk '/SONAME/ { print $5 }' | tr -d '[]')
[ "$soname" = "libvtnh.so.1" ] || fail "SONAME is '$soname', not libvtnh.so.1"
# The conventions list the functions of every release after the first: a
# header read from the sources has them beside it (an installed one has not).
conventions=$(dirname "$header")/../docs/conventions.md
if [ -f "$conventions" ]; then
    unlisted=$(echo "$declared_nodes" | awk '$2 != "VTNH_1.0" { print $1 }' |
        while read -r f; do grep -q "\`$f\`" "$conventions" || echo "$f"; done)
    [ -z "$unlisted" ] || fail "docs/conventions.md does not name, among its release's functions:" $unlisted
fi

per_node=$(echo "$declared_nodes" | awk '{ print $2 }' | sort | uniq -c | awk '{ printf "%s%d at %s", sep, $1, $2; sep = ", " }')
echo "exports: $(echo "$declared" | wc -l) functions ($per_node); needs $needed"

#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY HEADER MAP
# The library's dynamic symbols: the defined ones are exactly the functions
# the header declares, each at the version node the map puts it in
# (name@@VTNH_1.0, name@@VTNH_1.1, ...), and the map names exactly those;
# the undefined ones come only from the C library and yyjson. The same on
# every target (64-bit and 32-bit, x86 and ARM).
# For the static libvtnh.a: the global symbols its objects define are
# exactly the header's functions (everything else is local), and the ones
# they leave undefined are yyjson's or defined by the C library (found
# through the C compiler named by CC, default cc).
set -euo pipefail
lib=$1 header=$2 map=$3
export LC_ALL=C
fail() { echo "exports: $*" >&2; exit 1; }

declared=$(grep -oE '^VTNH_API [^(]*\bvtnh_[a-z0-9_]+\(' "$header" | grep -oE 'vtnh_[a-z0-9_]+' | sort)
# "name node" for every function of the map, by the version node it is in.
nodes=$(awk '
    /^[[:space:]]*[A-Za-z_][A-Za-z0-9_.]*[[:space:]]*\{/ { node = $1; sub(/\{.*/, "", node); next }
    /^[[:space:]]*\}/ { node = ""; next }
    node != "" { while (match($0, /vtnh_[a-z0-9_]+[[:space:]]*;/)) {
        name = substr($0, RSTART, RLENGTH); sub(/[[:space:]]*;$/, "", name)
        print name, node; $0 = substr($0, RSTART + RLENGTH) } }' "$map" | sort)
mapped=$(echo "$nodes" | awk 'NF == 2 { print $1 }' | sort)
[ -n "$nodes" ] || fail "no version node with functions found in $map"
[ -z "$(echo "$mapped" | uniq -d)" ] || fail "the map names a function twice: $(echo "$mapped" | uniq -d)"
[ -n "$declared" ] || fail "no functions found in $header"
diff <(echo "$declared") <(echo "$mapped") >/dev/null || {
    diff <(echo "$declared") <(echo "$mapped") >&2 || true
    fail "the map and the header name different functions"
}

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
node_names=$(echo "$nodes" | awk '{ print $2 }' | sort -u)
# The version nodes themselves are defined (absolute) symbols.
defined=$(echo "$syms" | awk '$2 != "UND" { print $3 }' | grep -vxF "$node_names" | sort)
expected=$(echo "$nodes" | awk '{ print $1 "@@" $2 }' | sort)
diff <(echo "$expected") <(echo "$defined") >/dev/null || {
    diff <(echo "$expected") <(echo "$defined") >&2 || true
    fail "exported symbols differ from the header's functions at their version nodes"
}

undefined=$(echo "$syms" | awk '$2 == "UND" { print $3 }')
bad=$(echo "$undefined" | grep -vE '@GLIBC_[0-9.]+$|^(unsafe_)?yyjson_[a-z0-9_]+$|^_(ITM_deregisterTMCloneTable|ITM_registerTMCloneTable|_gmon_start__)$' || true)
[ -z "$bad" ] || fail "undefined symbols outside the C library and yyjson: $bad"

needed=$(readelf -d "$lib" | awk '/NEEDED/ { print $5 }' | tr -d '[]' | sort | tr '\n' ' ')
for n in $needed; do
    case "$n" in libc.so.*|libyyjson.so.*) ;; *) fail "needs $n" ;; esac
done
soname=$(readelf -d "$lib" | awk '/SONAME/ { print $5 }' | tr -d '[]')
[ "$soname" = "libvtnh.so.1" ] || fail "SONAME is '$soname', not libvtnh.so.1"
per_node=$(echo "$nodes" | awk '{ n[$2]++ } END { for (v in n) print n[v], "at", v }' | sort -k3 | paste -sd, - | sed 's/,/, /g')
echo "exports: $(echo "$declared" | wc -l) functions ($per_node); needs $needed"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every suite executable of a build (default build/gcc) whole under
# valgrind memcheck, in parallel; any error and any definite, indirect or
# possible leak fails it. The long hostile-input suite runs in shards.
# Logs go to BUILD/memcheck/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/gcc}
[ -d "$build/tests" ] || { echo "memcheck: no test build in $build" >&2; exit 1; }

memcheck_one() {
    local exe=$1 shard=$2 shards=$3 dir=$4
    local log="$dir/$(basename "$exe").$shard.log"
    local start=$SECONDS rc=0
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible \
        "$exe" >"$log" 2>&1 || rc=$?
    echo "$rc $((SECONDS - start)) $(basename "$exe") $shard/$shards"
}
export -f memcheck_one

dir=$build/memcheck
rm -rf "$dir"
mkdir -p "$dir"
start=$SECONDS
for exe in "$build"/tests/test_*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    shards=1
    [ "$(basename "$exe")" = test_hostile ] && shards=6
    for ((i = 0; i < shards; i++)); do echo "$exe $i $shards $dir"; done
done | xargs -P "$(nproc)" -L 1 bash -c 'memcheck_one "$@"' _ >"$dir/results"
sort -k3 "$dir/results"
passed=$(awk '$1 == 0' "$dir/results" | wc -l)
failed=$(awk '$1 != 0' "$dir/results" | wc -l)
awk '$1 != 0 { print $3 "." substr($4, 1, index($4, "/") - 1) ".log" }' "$dir/results" |
    while read -r log; do
        echo "---- $dir/$log"
        grep -E '^==[0-9]+==|FAILED|Failure' "$dir/$log" | head -n 60
    done
echo "memcheck took $((SECONDS - start)) s"
echo "memcheck: $passed passed, $failed failed"
[ "$passed" -gt 0 ] && [ "$failed" -eq 0 ]

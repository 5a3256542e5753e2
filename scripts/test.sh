#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and tests with
# g++ and clang++ (warnings as errors; both run the allocation-failure sweep)
# and under ASan + UBSan; runs every suite of the g++ build under valgrind
# memcheck; and runs each fuzz target for a bounded time
# (VTNH_FUZZ_SECONDS, default 60; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in gcc clang asan; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
# The header's HTML reference (build/gcc/docs/html), every warning an error.
cmake --build --preset gcc --target docs

# Memcheck: each suite executable of the g++ build runs whole under valgrind,
# every error and every leak failing it; the long suite runs in shards.
echo "== memcheck"
memcheck_one() {
    local exe=$1 shard=$2 shards=$3
    local log="build/gcc/memcheck/$(basename "$exe").$shard.log"
    local start=$SECONDS rc=0
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible \
        "$exe" >"$log" 2>&1 || rc=$?
    echo "$rc $((SECONDS - start)) $(basename "$exe") $shard/$shards"
}
export -f memcheck_one
rm -rf build/gcc/memcheck
mkdir -p build/gcc/memcheck
memcheck_start=$SECONDS
for exe in build/gcc/tests/test_*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    shards=1
    [ "$(basename "$exe")" = test_hostile ] && shards=6
    for ((i = 0; i < shards; i++)); do echo "$exe $i $shards"; done
done | xargs -P "$(nproc)" -L 1 bash -c 'memcheck_one "$@"' _ >build/gcc/memcheck/results
sort -k3 build/gcc/memcheck/results
passed=$(awk '$1 == 0' build/gcc/memcheck/results | wc -l)
failed=$(awk '$1 != 0' build/gcc/memcheck/results | wc -l)
awk '$1 != 0 { print $3 "." substr($4, 1, index($4, "/") - 1) ".log" }' build/gcc/memcheck/results |
    while read -r log; do
        echo "---- build/gcc/memcheck/$log"
        grep -E '^==[0-9]+==|FAILED|Failure' "build/gcc/memcheck/$log" | head -n 60
    done
echo "memcheck took $((SECONDS - memcheck_start)) s"
echo "memcheck: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

fuzz_seconds=${VTNH_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
    echo "== fuzz"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    fuzz/run.sh "$fuzz_seconds"
fi

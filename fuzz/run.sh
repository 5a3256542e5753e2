#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the libFuzzer targets for a bounded time each.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 60; the targets are scan, json, validation and sequence
# (all by default). They must be built first:
#   cmake --preset fuzz && cmake --build --preset fuzz
# Each target fuzzes a working corpus in fuzz/corpus-work/<target> (ignored
# by git, kept between runs), seeded from fuzz/corpus/<target> and, for the
# JSON targets, from the JSONTestSuite files of the shared folder beside the
# repository when it is there. Up to VTNH_FUZZ_JOBS targets (default: the
# number of cores) run at once. A crash or a broken invariant leaves its input
# as fuzz/corpus-work/<target>-crash-* and fails the run; rerun it with
#   build/fuzz/fuzz/fuzz_<target> fuzz/corpus-work/<target>-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(scan json validation sequence)
build=${VTNH_FUZZ_BUILD:-build/fuzz}
jobs=${VTNH_FUZZ_JOBS:-$(nproc)}
work=fuzz/corpus-work
suite=../shared/corpus/jsontestsuite/test_parsing
mkdir -p "$work"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run_one() {
    local t=$1 bin="$build/fuzz/fuzz_$1"
    [ -x "$bin" ] || { echo "fuzz: $bin is not built" >"$work/$t.log"; return 1; }
    mkdir -p "$work/$t"
    local dirs=("$work/$t" "fuzz/corpus/$t") opts=(-max_len=16384 -dict=fuzz/json.dict)
    if [ "$t" = sequence ]; then
        opts=(-max_len=4096)
    elif [ -d "$suite" ]; then
        dirs+=("$suite")
    fi
    "$bin" "${opts[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$work/$t-" "${dirs[@]}" >"$work/$t.log" 2>&1
}

pids=()
names=()
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    run_one "$t" &
    pids+=($!)
    names+=("$t")
done

passed=0
failed=0
printf '%-11s %12s %9s %15s %12s\n' target executions exec/s "corpus (files)" "seed files"
for i in "${!pids[@]}"; do
    t=${names[$i]}
    if wait "${pids[$i]}"; then
        passed=$((passed + 1))
        status=""
    else
        failed=$((failed + 1))
        status="FAILED"
    fi
    log="$work/$t.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    files=$(find "$work/$t" -type f 2>/dev/null | wc -l)
    seeds=$(find "fuzz/corpus/$t" -type f | wc -l)
    printf '%-11s %12s %9s %15s %12s %s\n' "$t" "${execs:-?}" "${rate:-?}" "$files" "$seeds" "$status"
    if [ -n "$status" ]; then
        echo "---- $log (end)"
        tail -n 40 "$log"
        ls "$work/$t"-* 2>/dev/null || true
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark suite (not part of the tests): installs what is missing,
# builds optimised with the "bench" preset (g++, Release) and runs
# vtnh_bench. Arguments go to vtnh_bench: Google Benchmark's own flags
# (--benchmark_filter=REGEX, --benchmark_repetitions=N, ...) and
# --no-peak-rss to leave out the peak-memory measurement.
# The full results are also written as JSON to build/bench/results.json.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset bench >/dev/null
cmake --build --preset bench --target vtnh_bench

echo "== machine"
uname -srm
sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1
echo "$(nproc) cores, $(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
g++ --version | head -n 1
echo "yyjson $(pkg-config --modversion yyjson)"
echo

exec build/bench/bench/vtnh_bench --benchmark_out=build/bench/results.json \
    --benchmark_out_format=json "$@"

#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and tests with
# g++ and clang++ (warnings as errors) and under ASan + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in gcc clang asan; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

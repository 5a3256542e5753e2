#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite: installs what is missing, checks that the sources
# are formatted as .clang-format says and that each begins with its licence
# line (scripts/spdx.sh), then builds and tests with
# g++ and clang++ (warnings as errors; both run the allocation-failure sweep)
# and under ASan + UBSan; runs the suites that use threads under
# ThreadSanitizer; builds the header's reference and the benchmarks; builds
# for arm64, armhf and i386 and runs those suites under qemu-user; runs every
# suite of the g++ build under valgrind memcheck; and runs each fuzz target
# for a bounded time (VTNH_FUZZ_SECONDS, default 60; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== format"
scripts/format.sh --check
echo "== licence lines"
scripts/spdx.sh --check

for preset in gcc clang asan tsan; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
# The header's HTML reference (build/gcc/docs/html), every warning an error.
cmake --build --preset gcc --target docs
# The benchmarks are not run here, but they must keep building.
echo "== bench (build only)"
cmake --preset bench >/dev/null
cmake --build --preset bench

# Built for arm64 and for armhf (32-bit) with Debian's cross compilers, each
# whole suite run under qemu-user, the allocation-failure sweep included; and
# for i386, its suite without what qemu-i386 cannot run (forked children and
# threads hang there).
for preset in cross-arm64 cross-armhf cross-i386; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
# The Java binding's Android layout again, now with the cross builds' libraries.
echo "== java layout (x86_64, arm64-v8a, armeabi-v7a, x86)"
cmake --build --preset gcc --target vtnh_java_android
bindings/java/tests/check_layout.sh build/gcc/bindings/java/android x86_64 arm64-v8a armeabi-v7a x86

echo "== memcheck"
scripts/memcheck.sh build/gcc

fuzz_seconds=${VTNH_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
    echo "== fuzz"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    fuzz/run.sh "$fuzz_seconds"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_demo_setup.sh SOURCE_DIR
# scripts/demo.sh installs what the demo needs and nothing of the test
# suite's: its set-up mode lists the build's tools and yyjson, and none of
# the cross compilers, qemu, Mono, valgrind, GoogleTest or the SARIF
# validator, which the full set-up lists.
set -euo pipefail
src=$1
fail() { echo "demo_setup: $*" >&2; exit 1; }
grep -qE '^bash scripts/setup\.sh --demo$' "$src/scripts/demo.sh" || fail "demo.sh does not run setup.sh --demo"
# The first word of each line: the package's name.
demo=$(bash "$src/scripts/setup.sh" --demo --list | awk '{ print $1 }')
full=$(bash "$src/scripts/setup.sh" --list | awk '{ print $1 }')
for need in g++ cmake ninja-build pkg-config libcli11-dev libyyjson-dev; do
    grep -qxF "$need" <<<"$demo" || fail "the demo's set-up lacks $need"
done
for extra in qemu-user mono-runtime g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-i686-linux-gnu \
    valgrind libgtest-dev sarif-multitool dotnet; do
    grep -qxF "$extra" <<<"$full" || fail "the full set-up lacks $extra"
    ! grep -qxF "$extra" <<<"$demo" || fail "the demo's set-up installs $extra, which only the tests need"
done
echo "demo_setup: $(wc -l <<<"$demo") items for the demo, $(wc -l <<<"$full") for the whole suite"

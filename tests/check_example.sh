#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_example.sh BUILD_DIR EXAMPLE_DIR C_COMPILER
# Installs the build into a scratch prefix, builds the example host of
# EXAMPLE_DIR with its Makefile (pkg-config finds the installed vtnh), runs
# it and compares what it prints with EXAMPLE_DIR/expected-output.txt.
set -euo pipefail
build=$1 src=$2 cc=$3
fail() { echo "example: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
pc=$(find "$tmp/prefix" -name vtnh.pc)
[ -n "$pc" ] || fail "no vtnh.pc installed"
pcdir=$(dirname "$pc")
cp -r "$src" "$tmp/host"
PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir make -s -C "$tmp/host" CC="$cc" \
    CFLAGS="-O2 -Wall -Wextra -Werror" host || fail "the example host does not build"
LD_LIBRARY_PATH=$(dirname "$pcdir") "$tmp/host/host" >"$tmp/output" 2>&1 ||
    { cat "$tmp/output" >&2; fail "the example host failed"; }
diff -u "$src/expected-output.txt" "$tmp/output" || fail "the example host printed something else"
echo "example: the host of $src builds with pkg-config and prints its expected output"

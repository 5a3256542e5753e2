#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats the C and C++ sources as .clang-format says.
#
#   scripts/format.sh          rewrites every file that differs
#   scripts/format.sh --check  changes nothing; lists each file that differs
#                              and fails when there is one
#
# The style is that of the clang-format of the set-up's Debian release; the
# C# binding is not C and keeps its own style.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
[ "${1:-}" = "--check" ] && check=1
command -v clang-format >/dev/null || { echo "format: clang-format not found (scripts/setup.sh installs it)" >&2; exit 1; }

mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
[ ${#files[@]} -gt 0 ] || { echo "format: no source file found" >&2; exit 1; }

if [ "$check" -eq 0 ]; then
    clang-format -i -- "${files[@]}"
    exit 0
fi
differ=0
for f in "${files[@]}"; do
    if ! clang-format -- "$f" | cmp -s - "$f"; then
        echo "format: $f differs from .clang-format's style (scripts/format.sh rewrites it)"
        differ=1
    fi
done
exit "$differ"

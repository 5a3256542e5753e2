#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the ABI baseline abi/libvtnh.so.1.abi from a fresh build of the
# library (preset gcc, which carries debug information): run it when the
# interface changes on purpose, and commit the result with the change.
# The baseline leaves out source locations, parameter names and the build's
# own paths, so that it changes only with the ABI.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v abidw >/dev/null 2>&1 || { echo "abi-baseline: abidw not found; run scripts/setup.sh" >&2; exit 1; }

cmake --preset gcc >/dev/null
cmake --build --preset gcc --target vtnh -j6 >/dev/null
mkdir -p abi
out=abi/libvtnh.so.1.abi
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-parameter-names \
    --type-id-style hash --drop-private-types --exported-interfaces-only \
    --headers-dir include --out-file "$out.tmp" build/gcc/libvtnh.so.1
# Translation units named relative to the source tree, not to this checkout.
src="$(pwd)/"
python3 - "$out.tmp" "$src" <<'PY'
import sys
path, src = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
open(path, "w", encoding="utf-8").write(text.replace("path='" + src, "path='"))
PY
mv "$out.tmp" "$out"
echo "abi-baseline: wrote $out ($(grep -c '<elf-symbol ' "$out") symbols)"

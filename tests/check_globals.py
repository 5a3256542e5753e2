#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The library's process-wide variables are named g_..., its constants k...

Usage: check_globals.py NM LIBRARY

Reads the data symbols the built library defines in namespace vtnh (nm -C):
zero-initialised storage (.bss) holds variables only, so each must be named
g_<what>; read-only data holds constants only, named k<Name>; initialised
data (which also holds constant tables with addresses in them) may be
either. docs/internals.md states the rule and lists each variable's owner.
"""

import re
import subprocess
import sys

SYMBOL = re.compile(r"^\S*\s+([bBdDrR])\s+(vtnh::.*)$")


def main():
    nm, library = sys.argv[1], sys.argv[2]
    out = subprocess.run([nm, "-C", "--defined-only", library], capture_output=True, text=True,
                         check=True).stdout
    found, bad = set(), []
    for line in out.splitlines():
        m = SYMBOL.match(line)
        if not m:
            continue
        kind, symbol = m.group(1).lower(), m.group(2)
        if (kind, symbol) in found:
            continue
        found.add((kind, symbol))
        name = symbol.rsplit("::", 1)[-1]
        variable, constant = name.startswith("g_"), re.match(r"k[A-Z]", name) is not None
        ok = variable if kind == "b" else constant if kind == "r" else variable or constant
        if not ok:
            want = {"b": "a variable, g_...", "r": "a constant, k..."}.get(kind, "g_... or k...")
            bad.append(f"globals: {symbol} ({kind}) should be named as {want}")
    if not found:
        sys.exit(f"globals: no data symbol of namespace vtnh in {library}")
    for line in bad:
        print(line)
    if not bad:
        print(f"globals: {len(found)} data symbols of namespace vtnh follow the g_/k naming rule")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

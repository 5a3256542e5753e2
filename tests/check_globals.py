#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The library's process-wide variables are named g_..., its constants k...

Usage: check_globals.py NM LIBRARY INTERNALS_MD

Reads the data symbols the built library defines in its internal namespace
vtnh_impl (nm -C):
zero-initialised storage (.bss) holds variables only, so each must be named
g_<what>; read-only data holds constants only, named k<Name>; initialised
data (which also holds constant tables with addresses in them) may be
either. docs/internals.md states the rule, and its table of the
process-wide variables must list exactly the library's g_ variables.
"""

import re
import subprocess
import sys
from pathlib import Path

SYMBOL = re.compile(r"^\S*\s+([bBdDrR])\s+(vtnh_impl::.*)$")


def main():
    nm, library, doc = sys.argv[1], sys.argv[2], Path(sys.argv[3])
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
        sys.exit(f"globals: no data symbol of namespace vtnh_impl in {library}")
    part = re.search(r"^## The process-wide variables.*?\n(.*?)(?=^## )", doc.read_text(encoding="utf-8"),
                     re.M | re.S)
    listed = set(re.findall(r"^\|\s*`(g_\w+)`", part.group(1), re.M)) if part else set()
    variables = {s.rsplit("::", 1)[-1] for _, s in found if s.rsplit("::", 1)[-1].startswith("g_")}
    for name in sorted(variables - listed):
        bad.append(f"globals: {name} is not in the table of variables of {doc.name}")
    for name in sorted(listed - variables):
        bad.append(f"globals: {doc.name} lists {name}, which the library does not define")
    for line in bad:
        print(line)
    if not bad:
        print(f"globals: {len(found)} data symbols of namespace vtnh_impl follow the g_/k naming rule;"
              f" the {len(variables)} variables are those {doc.name} lists")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

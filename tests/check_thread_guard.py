#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every exported function starts with VTNH_THREAD_GUARD, the constants aside.

Usage: check_thread_guard.py SOURCE_DIR

Reads the library's sources (src/**/*.cpp) and fails for each function
defined with VTNH_API whose first statement is not VTNH_THREAD_GUARD(...),
unless it is one of the constants below, which answer any thread.
"""

import re
import sys
from pathlib import Path

# Functions that only read constant data and so answer any thread.
CONSTANTS = {"vtnh_version", "vtnh_strerror", "vtnh_known_count", "vtnh_known_name",
             "vtnh_known_kind"}

DEFINITION = re.compile(r"^VTNH_API\b[^;{]*?\b(vtnh_\w+)\s*\([^)]*\)\s*\{\s*([^\n]*)", re.M)


def main():
    src = Path(sys.argv[1], "src")
    found, bad = 0, []
    for path in sorted(src.rglob("*.cpp")):
        for m in DEFINITION.finditer(path.read_text(encoding="utf-8")):
            found += 1
            name, first = m.group(1), m.group(2)
            guarded = first.startswith("VTNH_THREAD_GUARD(")
            if name in CONSTANTS and guarded:
                bad.append(f"{path.relative_to(src.parent)}: {name} is a constant and needs no guard")
            elif name not in CONSTANTS and not guarded:
                bad.append(f"{path.relative_to(src.parent)}: {name} does not start with VTNH_THREAD_GUARD")
    if found == 0:
        sys.exit("thread guard: no exported function found")
    for line in bad:
        print(line)
    if not bad:
        print(f"thread guard: all {found - len(CONSTANTS)} exported functions but the constants are guarded")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

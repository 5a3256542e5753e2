#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every function of the header is called where the project promises to
call each one, or is listed here as an exception with its reason.

Usage: check_callers.py SOURCE_DIR

Reads the functions include/vtnh.h declares (tests/header_walk.py) and, for
each place of the table below, the code of its files (comments and string
literals not read). Fails for a header function that no file of a place
calls or names, unless the place lists it as an exception; and for an
exception that names no function of the header, or one the place calls
after all, so that the lists stay short and true.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from header_walk import functions  # noqa: E402

# Comments, string and character literals (one alternative each).
TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

# (what the place is, its files, {function: why it is left out}).
PLACES = [
    ("the sequence fuzzer", ["fuzz/fuzz_sequence.cpp", "fuzz/common.hpp"], {
        "vtnh_version": "a constant: no call sequence changes it",
        "vtnh_set_busy_timeout": "the fuzzer runs one thread, which never waits for the library",
    }),
    ("the C++ header", ["include/vtnh.hpp"], {}),
]


def main():
    root = Path(sys.argv[1])
    names = [name for _, name, _ in functions((root / "include" / "vtnh.h").read_text(encoding="utf-8"))]
    if not names:
        sys.exit("callers: no function found in include/vtnh.h")
    bad = []
    for what, files, exceptions in PLACES:
        code = " ".join(TOKENS.sub(" ", (root / f).read_text(encoding="utf-8")) for f in files)
        used = set(re.findall(r"\b(vtnh_\w+)\b", code))
        for name in names:
            if name not in used and name not in exceptions:
                bad.append(f"callers: {what} ({', '.join(files)}) does not call {name}; "
                           "call it there, or list it as an exception in tests/check_callers.py")
        for name in sorted(exceptions):
            if name not in names:
                bad.append(f"callers: {what} lists {name} as an exception, which the header does not declare")
            elif name in used:
                bad.append(f"callers: {what} calls {name}, which it also lists as an exception")
    for line in bad:
        print(line)
    if not bad:
        print(f"callers: each of {len(PLACES)} places calls every one of the header's {len(names)} "
              "functions but its listed exceptions")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every exported function starts with the thread guard that its header
comment promises.

Usage: check_thread_guard.py SOURCE_DIR

Reads include/vtnh.h, where each function's comment says what a call
refused because another thread is inside answers ("Busy: #VTNH_ERR_BUSY.",
"Busy: 0.", "Busy: NULL.", "Busy: does nothing.") or that it answers any
thread ("Any thread."), and the library's sources (src/**/*.cpp; the
definitions lie in the interface layer, src/api/, where the layers test
keeps them). Fails for
a function whose comment says none of these, for a defined function whose
first statement is not the matching VTNH_THREAD_GUARD(...) (or is one,
for a function that answers any thread), and for a header function that no
source defines.
"""

import re
import sys
from pathlib import Path

# The guard's argument for each answer of the header.
GUARDS = {
    "Busy: #VTNH_ERR_BUSY.": "VTNH_THREAD_GUARD(kBusy);",
    "Busy: 0.": "VTNH_THREAD_GUARD(kBusyNo);",
    "Busy: NULL.": "VTNH_THREAD_GUARD(nullptr);",
    "Busy: does nothing.": "VTNH_THREAD_GUARD();",
    "Any thread.": None,
}

COMMENTED = re.compile(r"/\*\*((?:(?!\*/).)*)\*/\s*\nVTNH_API\b[^;(]*?\b(vtnh_\w+)\s*\(", re.S)
DECLARED = re.compile(r"^VTNH_API\b[^;(]*?\b(vtnh_\w+)\s*\(", re.M)
DEFINITION = re.compile(r"^VTNH_API\b[^;{]*?\b(vtnh_\w+)\s*\([^)]*\)\s*\{\s*([^\n]*)", re.M)
ANSWER = re.compile(r"Busy: [^.]*\.|Any thread\.")


def header_answers(header):
    text = header.read_text(encoding="utf-8")
    answers, bad = {}, []
    for m in COMMENTED.finditer(text):
        comment, name = " ".join(m.group(1).replace("*", " ").split()), m.group(2)
        found = [a for a in ANSWER.findall(comment) if a in GUARDS]
        if len(found) != 1:
            bad.append(f"include/vtnh.h: {name} says {len(found)} times what it answers when refused")
        else:
            answers[name] = found[0]
    for name in DECLARED.findall(text):
        if name not in answers and not any(name in line for line in bad):
            bad.append(f"include/vtnh.h: {name} has no comment that says what it answers when refused")
    return answers, bad


def main():
    root = Path(sys.argv[1])
    answers, bad = header_answers(root / "include" / "vtnh.h")
    if not answers:
        sys.exit("thread guard: no exported function found in include/vtnh.h")
    defined = set()
    for path in sorted((root / "src").rglob("*.cpp")):
        for m in DEFINITION.finditer(path.read_text(encoding="utf-8")):
            name, first = m.group(1), m.group(2).strip()
            where = f"{path.relative_to(root)}: {name}"
            defined.add(name)
            if name not in answers:
                bad.append(f"{where} is not declared with its answer in include/vtnh.h")
                continue
            want = GUARDS[answers[name]]
            guarded = first.startswith("VTNH_THREAD_GUARD(")
            if want is None and guarded:
                bad.append(f"{where} answers any thread and needs no guard")
            elif want is not None and first != want:
                bad.append(f"{where} starts with {first!r}, not {want} ({answers[name]})")
    for name in sorted(set(answers) - defined):
        bad.append(f"include/vtnh.h: {name} is defined in no source")
    for line in bad:
        print(line)
    if not bad:
        unguarded = sum(1 for a in answers.values() if GUARDS[a] is None)
        print(f"thread guard: {len(answers) - unguarded} exported functions guarded as the header "
              f"says, {unguarded} answer any thread")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

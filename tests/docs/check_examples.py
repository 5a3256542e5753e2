#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every `vtnh` example of the given Markdown files and compares its output.

Usage: check_examples.py --vtnh PROGRAM --source SOURCE_DIR [--update] FILE.md...

An example is a fenced block whose first line is "$ vtnh ..."; the rest of
the block is what the command prints, standard error and standard output
together, as they come. Commands run in SOURCE_DIR. Random version-4 UUIDs
(minted IDs) compare equal to any other. With --update, an example that
differs is rewritten with what the command prints (keeping the UUIDs the
documentation shows), for a deliberate change of the program's output.
"""

import argparse
import re
import shlex
import subprocess
import sys
from pathlib import Path

UUID4 = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
BLOCK = re.compile(r"^```[a-z]*\n(\$ vtnh .*?)^```$", re.M | re.S)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vtnh", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()

    failed = examples = 0
    for name in args.files:
        path = Path(args.source, name)
        text = path.read_text(encoding="utf-8")
        updated = text
        for block in BLOCK.findall(text):
            command, _, expected = block.partition("\n")
            argv = shlex.split(command[2:])
            proc = subprocess.run([args.vtnh, *argv[1:]], cwd=args.source, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=60)
            examples += 1
            if UUID4.sub("UUID", proc.stdout) != UUID4.sub("UUID", expected):
                failed += 1
                print(f"{name}: {command}\n--- documented\n{expected}--- printed\n{proc.stdout}")
                if args.update:
                    shown = iter(UUID4.findall(expected))
                    printed = UUID4.sub(lambda m: next(shown, m.group(0)), proc.stdout)
                    updated = updated.replace(block, command + "\n" + printed, 1)
        if args.update and updated != text:
            path.write_text(updated, encoding="utf-8")
            print(f"check_examples: rewrote the examples of {name} that differed")
    if examples == 0:
        sys.exit("check_examples: no example found")
    print(f"check_examples: {examples - failed} of {examples} examples print what the docs show")
    return 1 if failed and not args.update else 0


if __name__ == "__main__":
    sys.exit(main())

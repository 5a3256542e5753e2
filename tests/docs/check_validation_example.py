#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds and runs a validation callback of the documentation.

Usage: check_validation_example.py --cc CC --include DIR --lib LIBRARY [--run=WORD]...
       [--marker TEXT] DOC DRIVER

The one C block of DOC that holds the marker (default "struct pending": the
callback of docs/validation.md's section "The buffer protocol") is written
out with DRIVER appended, compiled with warnings as errors against the built
library, and run.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cc", required=True)
    ap.add_argument("--include", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--extra", action="append", default=[])
    # A word of the command that runs the program (an emulator and its
    # options, for a compiler of another machine's programs), one per use.
    ap.add_argument("--run", action="append", default=[])
    ap.add_argument("--marker", default="struct pending")
    ap.add_argument("doc")
    ap.add_argument("driver")
    args = ap.parse_args()

    blocks = [b for b in re.findall(r"^```c\n(.*?)^```$", Path(args.doc).read_text(), re.M | re.S)
              if args.marker in b]
    if len(blocks) != 1:
        sys.exit(f"check_validation_example: {len(blocks)} example callbacks in {args.doc}, not 1")
    with tempfile.TemporaryDirectory() as tmp:
        src = Path(tmp, "example.c")
        src.write_text(blocks[0] + "\n" + Path(args.driver).read_text())
        exe = Path(tmp, "example")
        lib = Path(args.lib)
        cmd = [args.cc, "-std=c11", "-D_POSIX_C_SOURCE=200809L", "-Wall", "-Wextra", "-Werror",
               "-I", args.include, "-o", str(exe), str(src), str(lib), *args.extra,
               f"-Wl,-rpath,{lib.parent}"]
        subprocess.run(cmd, check=True)
        return subprocess.run([*args.run, str(exe)]).returncode


if __name__ == "__main__":
    sys.exit(main())

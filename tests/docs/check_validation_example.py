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
import re
import sys
import tempfile
from pathlib import Path

import c_program


def main():
    ap = argparse.ArgumentParser()
    c_program.add_arguments(ap)
    ap.add_argument("--marker", default="struct pending")
    ap.add_argument("doc")
    ap.add_argument("driver")
    args = ap.parse_args()

    blocks = [b for b in re.findall(r"^```c\n(.*?)^```$", Path(args.doc).read_text(), re.M | re.S)
              if args.marker in b]
    if len(blocks) != 1:
        sys.exit(f"check_validation_example: {len(blocks)} example callbacks in {args.doc}, not 1")
    with tempfile.TemporaryDirectory() as tmp:
        source = blocks[0] + "\n" + Path(args.driver).read_text()
        return c_program.build_and_run(args, source, tmp, "example").returncode


if __name__ == "__main__":
    sys.exit(main())

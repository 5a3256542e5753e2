#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the README's minimal host and checks that it prints what the
README says it prints.

Usage: check_readme_host.py --cc CC --include DIR --lib LIBRARY
       [--extra=FLAG]... [--run=WORD]... README

The host is the C block under the heading "A minimal host"; what it prints
is the plain block that follows it.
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
    ap.add_argument("readme")
    args = ap.parse_args()

    text = Path(args.readme).read_text()
    section = re.search(r"^## A minimal host\n(.*?)(?=^## )", text, re.M | re.S)
    if not section:
        sys.exit("check_readme_host: no section 'A minimal host'")
    found = re.search(r"^```c\n(.*?)^```$.*?^```\n(.*?)^```$", section.group(1), re.M | re.S)
    if not found:
        sys.exit("check_readme_host: the section has no C block followed by its output")
    source, want = found.group(1), found.group(2)
    with tempfile.TemporaryDirectory() as tmp:
        run = c_program.build_and_run(args, source, tmp, "host", capture=True)
    if run.returncode != 0:
        sys.exit(f"check_readme_host: the host exited with {run.returncode}: {run.stderr}")
    if run.stdout != want:
        sys.exit(f"check_readme_host: the host prints\n{run.stdout}but the README shows\n{want}")
    print("check_readme_host: the minimal host prints what the README shows")


if __name__ == "__main__":
    main()

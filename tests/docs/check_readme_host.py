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
    # The emulator to run a host built for another machine, a word at a time.
    ap.add_argument("--run", action="append", default=[])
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
        src = Path(tmp, "host.c")
        src.write_text(source)
        exe = Path(tmp, "host")
        lib = Path(args.lib)
        subprocess.run([args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", args.include,
                        *args.extra, "-o", str(exe), str(src), str(lib),
                        f"-Wl,-rpath,{lib.parent}"], check=True)
        run = subprocess.run([*args.run, str(exe)], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"check_readme_host: the host exited with {run.returncode}: {run.stderr}")
    if run.stdout != want:
        sys.exit(f"check_readme_host: the host prints\n{run.stdout}but the README shows\n{want}")
    print("check_readme_host: the minimal host prints what the README shows")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the manual page of vtnh against the program's own --help.

Usage: check_manpage.py --vtnh PROGRAM --page vtnh.1 [--cmake CMAKE --build BUILD_DIR]

- The page renders with groff's man macros without a warning.
- It has the sections NAME, SYNOPSIS, DESCRIPTION, EXIT STATUS, EXAMPLES and
  one section "VTNH SUB" per subcommand that `vtnh --help` lists.
- Every option that `vtnh --help` lists is in OPTIONS, and every option that
  `vtnh SUB --help` lists is in that subcommand's section.
- It states the version that `vtnh --version` prints, in its title line and
  where it describes --version.
- With --build, `cmake --install` puts the page into share/man/man1.
"""

import argparse
import filecmp
import re
import subprocess
import sys
import tempfile
from pathlib import Path

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_of(vtnh, *sub):
    out = subprocess.run([vtnh, *sub, "--help"], capture_output=True, text=True, timeout=60,
                         check=True).stdout
    blocks, current = {}, None
    for line in out.splitlines():
        if re.match(r"^\S.*:$", line):
            current = line[:-1]
            blocks[current] = []
        elif current and line.startswith("  ") and not line.startswith("   " * 5):
            blocks[current].append(line.strip().split("  ")[0])
    options = {m for entry in blocks.get("Options", []) for m in OPTION.findall(entry.split(" ")[0])}
    subcommands = [entry.split()[0] for entry in blocks.get("Subcommands", [])]
    return options, subcommands


def sections(text):
    found, name = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.upper() == line and not line.startswith("VTNH(1)"):
            name = line.strip()
            found[name] = ""
        elif name:
            found[name] += line + "\n"
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vtnh", required=True)
    ap.add_argument("--page", required=True)
    ap.add_argument("--cmake")
    ap.add_argument("--build")
    args = ap.parse_args()
    problems = []

    lint = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", args.page], capture_output=True,
                          text=True, timeout=60)
    if lint.returncode != 0 or lint.stderr:
        problems.append(f"groff warns ({lint.returncode}):\n{lint.stderr}")
    text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", args.page], capture_output=True,
                          text=True, timeout=60, check=True).stdout
    found = sections(text)

    version = subprocess.run([args.vtnh, "--version"], capture_output=True, text=True, timeout=60,
                             check=True).stdout.strip()
    source = Path(args.page).read_text(encoding="utf-8")
    title = re.search(r'^\.TH VTNH 1 "[^"]*" "([^"]*)"', source, re.M)
    if not title or title.group(1) != version:
        problems.append(f"the title line states {title.group(1) if title else 'no version'!r}, "
                        f"vtnh --version prints {version!r}")
    if f'"{version}"' not in source.replace(title.group(0) if title else "", ""):
        problems.append(f"the description of --version does not show {version!r}")

    top_options, subcommands = help_of(args.vtnh)
    if not subcommands:
        problems.append("vtnh --help lists no subcommand")
    wanted = {"OPTIONS": top_options}
    for sub in subcommands:
        wanted["VTNH " + sub.upper()] = help_of(args.vtnh, sub)[0]
    for name in ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", *wanted]:
        if name not in found:
            problems.append(f"no section {name}")
    for name, options in wanted.items():
        body = found.get(name, "")
        for option in sorted(options):
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", body):
                problems.append(f"{name}: the page does not describe {option}")

    if args.build:
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix], check=True,
                           capture_output=True, timeout=120)
            installed = Path(prefix, "share", "man", "man1", "vtnh.1")
            if not installed.is_file() or not filecmp.cmp(installed, args.page, shallow=False):
                problems.append("cmake --install does not put the page into share/man/man1")

    for p in problems:
        print("check_manpage: " + p)
    if not problems:
        print(f"check_manpage: {sum(map(len, wanted.values()))} options of {len(wanted)} sections described")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the relative links of the Markdown documents lead somewhere.

Usage: check_links.py --source SOURCE_DIR --cmake CMAKE --build BUILD_DIR

- In the sources: every relative link of every Markdown file (README.md,
  docs/, abi/, the bindings, ...) names a file or folder that exists, and a
  #fragment names a heading of the Markdown file it leads to.
- In the installed tree (`cmake --install` into a scratch prefix): every
  document of docs/ is installed into share/doc/vtnh, and the same holds for
  the links of the installed documents there: they lead only to what is
  installed beside them.

Links inside code (fenced blocks and code spans) are text, not links; links
with a scheme (https:, mailto:) are not followed.
"""

import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

FENCE = re.compile(r"^(```|~~~).*?^\1[ \t]*$", re.M | re.S)
CODE_SPAN = re.compile(r"(`+)(?!`).*?(?<!`)\1(?!`)", re.S)
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$", re.M)
HEADING = re.compile(r"^ {0,3}#{1,6}[ \t]+(.*?)[ \t#]*$", re.M)
SKIP_DIRS = {".git", "node_modules", "bin", "obj"}


def prose(text):
    """The text without its code: what a renderer reads links from."""
    text = FENCE.sub("", text)
    return CODE_SPAN.sub("", text)


def anchors(path):
    """The fragment names of a Markdown file's headings, as the common
    renderers make them: lower case, punctuation dropped, spaces as
    hyphens, a repeated one numbered."""
    seen, names = {}, set()
    for title in HEADING.findall(FENCE.sub("", path.read_text(encoding="utf-8"))):
        title = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", title).replace("`", "")
        slug = re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        names.add(slug if n == 0 else f"{slug}-{n}")
    return names


def links(path):
    text = prose(path.read_text(encoding="utf-8"))
    return INLINE.findall(text) + REFERENCE.findall(text)


def problems_of(path, shown):
    found = []
    for target in links(path):
        if re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", target):
            continue
        name, _, fragment = target.partition("#")
        dest = (path.parent / name) if name else path
        if not dest.exists():
            found.append(f"{shown}: the link {target} leads to nothing")
        elif fragment and dest.suffix == ".md" and fragment not in anchors(dest):
            found.append(f"{shown}: the link {target} names no heading of {dest.name}")
    return found


def markdown_files(root):
    for path in sorted(root.rglob("*.md")):
        parts = path.relative_to(root).parts
        if any(p in SKIP_DIRS or p.startswith("build") for p in parts[:-1]):
            continue
        yield path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    source = Path(args.source).resolve()
    problems, checked = [], 0

    for path in markdown_files(source):
        checked += 1
        problems += problems_of(path, path.relative_to(source))

    docs = sorted(p.name for p in (source / "docs").glob("*.md"))
    if not docs:
        problems.append("docs/ holds no Markdown document")
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix], check=True,
                       capture_output=True, timeout=120)
        installed = Path(prefix, "share", "doc", "vtnh")
        for name in docs:
            if not (installed / name).is_file():
                problems.append(f"docs/{name} is not installed into share/doc/vtnh")
        for path in sorted(installed.glob("*.md")):
            checked += 1
            problems += problems_of(path, f"installed share/doc/vtnh/{path.name}")

    for p in problems:
        print("check_links: " + p)
    if not problems:
        print(f"check_links: the links of {checked} documents (sources and installed) lead somewhere")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

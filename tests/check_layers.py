#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""No source file of the library uses a layer above or beside its own.

Usage: check_layers.py SOURCE_DIR

Reads the table of layers in docs/internals.md (the rows of the table in
its "Layers" section: a layer's folder, what it holds, and the folders it
may use) and, for each file of src/, fails on
  - an #include of a file of a layer the file's own may not use;
  - a call of an exported function (vtnh_...) defined in such a layer: the
    public header declares every exported function to every unit, so a call
    is a use even without an include;
  - a use of a process-wide variable (g_...) declared extern in such a
    layer, also through a declaration of its own.
Comments and string literals are not read. A file of src/ outside every
layer of the table, a row naming a folder that does not exist, and an
exported function defined outside src/api (the interface layer: the layers
below it export nothing) fail too.

It also reads the table of the "Where each section of the header is
defined" section (a section of include/vtnh.h and the files that define its
functions) and fails when a function of the header is defined in a file
its section's row does not name, or a row names a file that defines none
of its section's functions, so that the map follows every move.
"""

import re
import sys
from pathlib import Path

INTERFACE = "src/api"
ROW = re.compile(r"^\|\s*`(src/\w+)`\s*\|[^|]*\|([^|]*)\|", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
DEFINITION = re.compile(r"^VTNH_API\b[^;{]*?\b(vtnh_\w+)\s*\([^)]*\)\s*\{", re.M)
CALL = re.compile(r"\b(vtnh_\w+)\s*\(")
EXTERN = re.compile(r"^\s*extern\b[^;(]*?\b(g_\w+)\s*(?:\[[^\]]*\])?\s*;", re.M)
VARIABLE = re.compile(r"\b(g_\w+)\b")
# Comments, string and character literals (one alternative each, so that
# a comment mark inside a literal and quotes inside a comment are skipped).
TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def without_comments(text, strings_too):
    """text with its comments (and its literals when strings_too) blanked."""
    def blank(m):
        kept = m.group(0)[0] in "\"'" and not strings_too
        return m.group(0) if kept else " "
    return TOKENS.sub(blank, text)


def read_layers(doc):
    """{folder: set of folders it may use} from the Layers section of doc."""
    text = doc.read_text(encoding="utf-8")
    section = re.search(r"^## Layers\n(.*?)(?=^## )", text, re.M | re.S)
    if not section:
        sys.exit(f"layers: no '## Layers' section in {doc}")
    layers = {}
    for folder, uses in ROW.findall(section.group(1)):
        layers[folder] = set(re.findall(r"`(src/\w+)`", uses))
    if not layers:
        sys.exit(f"layers: no rows in the Layers table of {doc}")
    for folder, uses in layers.items():
        for used in uses - layers.keys():
            sys.exit(f"layers: {folder} may use {used}, which is not a layer of the table")
    return layers


def check_sections(root, doc, defined_file):
    """The problems of the table of where each header section is defined."""
    text = doc.read_text(encoding="utf-8")
    part = re.search(r"^## Where each section of the header is defined\n(.*?)(?=^## )", text,
                     re.M | re.S)
    if not part:
        return [f"{doc.name}: no section 'Where each section of the header is defined'"]
    rows = {}
    for line in part.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 2 and cells[0] not in ("Section", "") and not cells[0].startswith("-"):
            rows[cells[0]] = set(re.findall(r"src/[\w/]+\.cpp", cells[1]))
    sections, section = {}, None
    for line in (root / "include" / "vtnh.h").read_text(encoding="utf-8").splitlines():
        m = re.match(r"/\* ---- (.+?) -+ \*/", line)
        if m:
            section = m.group(1)
            sections[section] = []
        m = re.match(r"VTNH_API\b.*?\b(vtnh_\w+)\(", line)
        if m and section:
            sections[section].append(m.group(1))
    bad = []
    for name in sections.keys() - rows.keys():
        bad.append(f"{doc.name}: the header's section '{name}' has no row")
    for name in rows.keys() - sections.keys():
        bad.append(f"{doc.name}: the row '{name}' names no section of the header")
    for name, fns in sections.items():
        files = rows.get(name, set())
        used = set()
        for fn in fns:
            where = defined_file.get(fn)
            used.add(where)
            if where not in files:
                bad.append(f"{doc.name}: {fn} ({name}) is defined in {where or 'no file of src/'},"
                           " which its row does not name")
        for f in sorted(files - used):
            bad.append(f"{doc.name}: the row '{name}' names {f}, which defines none of its functions")
    return bad


def layer_of(path, root, layers):
    rel = path.relative_to(root).as_posix()
    for folder in layers:
        if rel.startswith(folder + "/"):
            return folder
    return None


def main():
    root = Path(sys.argv[1]).resolve()
    layers = read_layers(root / "docs" / "internals.md")
    for folder in layers:
        if not (root / folder).is_dir():
            sys.exit(f"layers: the table names {folder}, which does not exist")
    files = sorted(p for p in (root / "src").rglob("*") if p.suffix in (".cpp", ".hpp", ".h"))
    defined_in, defined_file, declared_in = {}, {}, {}
    for path in files:
        text = path.read_text(encoding="utf-8")
        for m in DEFINITION.finditer(text):
            defined_in[m.group(1)] = layer_of(path, root, layers)
            defined_file[m.group(1)] = path.relative_to(root).as_posix()
        if path.suffix != ".cpp":
            for name in EXTERN.findall(without_comments(text, True)):
                declared_in[name] = layer_of(path, root, layers)
    if not defined_in:
        sys.exit("layers: no exported function found in src/")

    bad = check_sections(root, root / "docs" / "internals.md", defined_file)
    for name, where in sorted(defined_file.items()):
        if not where.startswith(INTERFACE + "/"):
            bad.append(f"{where}: defines the exported {name} outside {INTERFACE}")
    for path in files:
        rel = path.relative_to(root).as_posix()
        own = layer_of(path, root, layers)
        if own is None:
            bad.append(f"{rel}: in no layer of docs/internals.md")
            continue
        allowed = layers[own] | {own}
        text = path.read_text(encoding="utf-8")
        for name in INCLUDE.findall(without_comments(text, False)):
            target = (path.parent / name).resolve()
            if not target.exists():
                continue  # the public headers, reached through include/
            used = layer_of(target, root, layers)
            if used is None or used not in allowed:
                bad.append(f"{rel}: includes {name} ({used or 'outside src'}), which {own} may not use")
        code = without_comments(text, True)
        for name in sorted(set(CALL.findall(code))):
            used = defined_in.get(name)
            if used is not None and used not in allowed:
                bad.append(f"{rel}: calls {name} of {used}, which {own} may not use")
        for name in sorted(set(VARIABLE.findall(code))):
            used = declared_in.get(name)
            if used is not None and used not in allowed:
                bad.append(f"{rel}: uses {name} of {used}, which {own} may not use")
    for line in bad:
        print(line)
    if not bad:
        print(f"layers: {len(files)} files of {len(layers)} layers use only the layers below them,"
              f" and {len(defined_file)} exported functions lie where the map says")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the vtnh command-line host on the examples and on broken inputs.

Usage: cli_test.py --vtnh PROGRAM --source SOURCE_DIR [--cmake CMAKE --build BUILD_DIR] CASE
       cli_test.py --list

Each CASE is one function below whose name starts with "case_"; CTest runs
every case as a test of its own.
"""

import argparse
import json
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import traceback
import urllib.parse
from pathlib import Path

VTNH = None
SOURCE = None
ARGS = None
EXAMPLES = None
PAGES = None

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


class Result:
    def __init__(self, args, code, out, err):
        self.args, self.code, self.out, self.err = args, code, out, err

    def json_docs(self):
        """The JSON documents printed one per line (compact output)."""
        return [json.loads(line) for line in self.out.splitlines() if line.strip()]

    def __repr__(self):
        return f"vtnh {' '.join(self.args)}\n  exit {self.code}\n  stdout: {self.out!r}\n  stderr: {self.err!r}"


def vtnh(*args, stdin=None, cwd=None, env=None):
    # Bytes that are not UTF-8 come through as lone surrogates, so that a
    # test can tell that the program let one out.
    proc = subprocess.run([VTNH, *args], input=stdin, capture_output=True, text=True, encoding="utf-8",
                          errors="surrogateescape", cwd=cwd, timeout=120,
                          env=None if env is None else {**os.environ, **env})
    res = Result(list(args), proc.returncode, proc.stdout, proc.stderr)
    # Whatever the input, the program ends with one of its documented
    # statuses: never a signal (a crash or a sanitizer abort).
    check(res.code in (0, 1, 2), "undocumented exit status", res)
    return res


def check(cond, what, res=None):
    if not cond:
        raise AssertionError(what + ("\n" + repr(res) if res is not None else ""))


def expect(res, code, out=None, err=None):
    """Checks the exit status and that stdout / stderr match the regexes."""
    check(res.code == code, f"expected exit {code}", res)
    if out is not None:
        check(re.search(out, res.out, re.S), f"stdout does not match {out!r}", res)
    if err is not None:
        check(re.search(err, res.err, re.S), f"stderr does not match {err!r}", res)


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text) if isinstance(text, str) else path.write_bytes(text)
    return path


# The rules on without --pedantic or --strict that a node can draw.
DEFAULT_RULES = {"empty-handler", "duplicate-member", "type-prefix", "invalid-utf8", "invisible-character",
                 "dead-node"}


def node(name):
    return {"Type": "NativeHandler", "DefaultValue": name}


# ---- an independent reading of the templates ------------------------------

def handler_refs(value, refs):
    """Counts the handler names of the example templates the plain way:
    objects whose Type is "NativeHandler" and whose DefaultValue is a
    non-empty string (the examples use no odd spellings)."""
    if isinstance(value, dict):
        if value.get("Type") == "NativeHandler":
            name = value.get("DefaultValue")
            refs.setdefault("", 0)
            if isinstance(name, str) and name:
                refs[name] = refs.get(name, 0) + 1
            else:
                refs[""] += 1
        for v in value.values():
            handler_refs(v, refs)
    elif isinstance(value, list):
        for v in value:
            handler_refs(v, refs)


def catalogue():
    res = vtnh("known")
    expect(res, 0)
    return dict(line.split() for line in res.out.splitlines())


# ---- inventory ------------------------------------------------------------

def null_default_value():
    """Line and column of the one null DefaultValue of the example pages."""
    lines = (PAGES / "newserver.json").read_text().splitlines()
    line = next(i for i, l in enumerate(lines) if '"DefaultValue": null' in l)
    return line + 1, lines[line].index('"DefaultValue": null') + len('"DefaultValue": ') + 1


def case_inventory_examples_json():
    files = sorted(PAGES.rglob("*.json"))
    check(len(files) >= 3, "the example pages are there")
    refs = {}
    for f in files:
        handler_refs(json.loads(f.read_text()), refs)
    empty = refs.pop("", 0)
    kinds = catalogue()

    res = vtnh("inventory", "--json", str(PAGES))
    expect(res, 0)
    doc = json.loads(res.out)
    check([t["file"] for t in doc["templates"]] == [str(f) for f in files], "templates in byte order", res)
    for t, f in zip(doc["templates"], files):
        check(t["bytes"] == f.stat().st_size and t["warnings"] == [], f"bytes and warnings of {f}", res)
    check(doc["failures"] == [] and doc["registered_errors"] == [], "no failures", res)
    # The one node without a handler name, found by the default rules.
    check([(Path(x["file"]).name, x["line"], x["column"], x["rule"], x["severity"]) for x in doc["findings"]] ==
          [("newserver.json", *null_default_value(), "empty-handler", "warning")], "the empty node", res)

    names = [h["name"] for h in doc["handlers"]]
    check(names == sorted(refs, key=lambda s: s.encode()), "required names in byte order", res)
    for h in doc["handlers"]:
        n = h["name"]
        check(h["refs"] == refs[n], f"refs of {n}", res)
        check(h["kind"] == kinds.get(n), f"kind of {n}", res)
        check(h["builtin"] == (kinds.get(n) == "builtin") == h["registered"], f"built-in mark of {n}", res)
        check(h["known"] == (n in kinds), f"known mark of {n}", res)
    unknown = [n for n in refs if n not in kinds]
    check(unknown == ["ShowNetworkHelp"], "the examples use one name the catalogue lacks", res)
    check(doc["summary"] == {
        "scanned": len(files), "failed": 0, "bytes": sum(f.stat().st_size for f in files),
        "handler_nodes": sum(refs.values()) + empty, "empty_nodes": empty,
        "distinct_names": len(refs), "missing": sum(1 for n in refs if kinds.get(n) != "builtin"),
        "unknown": len(unknown), "suppressed": 0}, "summary", res)


def case_inventory_examples_table():
    doc = json.loads(vtnh("inventory", "--json", str(PAGES)).out)
    res = vtnh("inventory", str(PAGES))
    line, col = null_default_value()
    expect(res, 0)
    check(res.err == f"{PAGES}/newserver.json:{line}:{col}: warning: handler node's DefaultValue is null, so it names "
          f"no handler [empty-handler]\n", "only the empty node is reported", res)
    rows = {}
    for line in res.out.splitlines()[1:]:
        if not line:
            break
        name, refs, kind, handler = line.split()
        rows[name] = (int(refs), kind, handler)
    check(res.out.splitlines()[0].split() == ["NAME", "REFS", "KIND", "HANDLER"], "table header", res)
    check(list(rows) == [h["name"] for h in doc["handlers"]], "one row per required name", res)
    for h in doc["handlers"]:
        want = (h["refs"], h["kind"] or "unknown", "built-in" if h["builtin"] else "missing")
        check(rows[h["name"]] == want, f"row of {h['name']}", res)
    check(rows["ShowNetworkHelp"][1:] == ("unknown", "missing"), "unknown name", res)
    check(rows["NetworkPageReload"] == (2, "service", "missing"), "a name used twice", res)
    s = doc["summary"]
    summary = (f"templates: {s['scanned']} scanned, 0 failed; {s['bytes']} bytes, {s['handler_nodes']} handler nodes "
               f"({s['empty_nodes']} empty), {s['distinct_names']} distinct names, {s['missing']} missing, "
               f"{s['unknown']} unknown")
    check(res.out.splitlines()[-1] == summary, "summary line", res)


def case_inventory_strict():
    expect(vtnh("inventory", "--strict", str(PAGES)), 1,
           err=r"--strict: 1 required name is unknown to the catalogue: ShowNetworkHelp")
    with tempfile.TemporaryDirectory() as tmp:
        write(Path(tmp, "page.json"), json.dumps({"Items": [node("SaveNewServer"), node("OpenURL")]}))
        expect(vtnh("inventory", "--strict", tmp), 0)
        write(Path(tmp, "more.json"), json.dumps([node("Nobody"), node("Neither")]))
        # Without --strict unknown names are reported but do not fail.
        expect(vtnh("inventory", tmp), 0, out=r"Neither +1 +unknown +missing")
        expect(vtnh("inventory", "--strict", tmp), 1, err=r"2 required names are unknown to the catalogue: "
                                                          r"Neither, Nobody")


def case_inventory_bad_inputs():
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        good = write(t / "good.json", json.dumps({"A": node("SaveNewServer")}))
        write(t / "notemplates" / "readme.txt", "no templates here")
        bad = write(t / "bad.json", '{"Type":"NativeHandler","DefaultValue":"A"')
        empty = write(t / "empty.json", "")
        nul = write(t / "nul.json", b'{"a":1}\0{"b":2}')
        links = t / "links"
        links.mkdir()
        os.symlink("nowhere.json", links / "dangling.json")
        cases = [
            # (paths, stderr, failures)
            ([str(t / "nothere.json")], r"nothere\.json: error: No such file or directory", 1),
            ([str(t / "notemplates")], r"notemplates: error: no \.json templates in this folder", 1),
            ([str(bad)], r"bad\.json:1:43: error: scan: invalid JSON at byte 42: ", 1),
            ([str(empty)], r"empty\.json:1:1: error: scan: invalid JSON at byte 0: ", 1),
            ([str(nul)], r"nul\.json:1:8: error: holds a NUL byte at offset 7", 1),
            ([str(links)], r"dangling\.json: error: No such file or directory", 1),
            ([str(bad), str(t / "nothere"), str(empty)], r"bad\.json.*nothere.*empty\.json", 3),
        ]
        for paths, err, failures in cases:
            # The good template is still scanned and reported.
            res = vtnh("inventory", *paths, str(good))
            expect(res, 1, out=r"SaveNewServer +1 +builtin +built-in\n\ntemplates: 1 scanned, %d failed;" % failures,
                   err=err)
            doc = json.loads(vtnh("inventory", "--json", *paths, str(good)).out)
            check(len(doc["failures"]) == failures and doc["summary"]["scanned"] == 1,
                  f"JSON failures of {paths}", res)
            check(all(any(f["file"].startswith(p) for p in paths) and f["error"] for f in doc["failures"]),
                  "each failure names its file", res)
        # A folder holding only broken templates: the table is empty.
        res = vtnh("inventory", str(links))
        expect(res, 1, out=r"^No handler names required\.\n\ntemplates: 0 scanned, 1 failed; 0 bytes")
        for usage in (["inventory"], ["inventory", "--bogus", str(good)], ["frobnicate"], []):
            expect(vtnh(*usage), 2, err=r"\S")


def case_inventory_warnings():
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        # 300 members at depth 513: 300 nesting warnings, more than the
        # library keeps (256).
        deep = node("Deep")
        deep.update({f"m{i}": 1 for i in range(300)})
        inner = deep
        for _ in range(256):
            inner = {"x": [inner]}
        deep_text = json.dumps(inner)
        write(t / "a_deep.json", deep_text)
        array_text = json.dumps([node("Listed"), {"type": "NativeHandler", "DefaultValue": []}])
        write(t / "b_array.json", array_text)
        write(t / "c_clean.json", json.dumps(node("Clean")))
        # Both texts are one line of ASCII: the column is the offset plus one.
        # Every member value of the node is at depth 513, its Type and
        # DefaultValue too; the library's list keeps the first 256 warnings,
        # and all are reported from the located scan.
        members = ["Type", "DefaultValue"] + [f"m{i}" for i in range(300)]
        deep_cols = [deep_text.index(f'"{m}": ') + len(f'"{m}": ') + 1 for m in members]
        res = vtnh("inventory", tmp)
        expect(res, 0)
        lines = res.err.splitlines()
        check(lines == [
            *(f"{t}/a_deep.json:1:{c}: warning: scan: nesting deeper than 512 skipped [nesting-too-deep]"
              for c in deep_cols),
            f"{t}/a_deep.json: warning: the library's warning list keeps 256; all 302 are reported here",
            f"{t}/b_array.json:1:1: warning: scan: template root is not an object (legacy cannot load it) "
            f"[root-not-object]",
            f"{t}/b_array.json:1:{array_text.index('[]') + 1}: warning: scan: DefaultValue is an object/array "
            f"(legacy throws) [container-name]",
        ], "each warning where it stands, the list fresh for every template", res)
        doc = json.loads(vtnh("inventory", "--json", tmp).out)
        ws = {Path(x["file"]).name: (x["warnings"], x["warnings_dropped"]) for x in doc["templates"]}
        check(ws["a_deep.json"] == ([{"text": "scan: nesting deeper than 512 skipped", "line": 1, "column": c,
                                      "rule": "nesting-too-deep", "severity": "warning"}
                                     for c in deep_cols], True), "deep template in JSON", res)
        check([(w["line"], w["column"]) for w in ws["b_array.json"][0]] == [(1, 1), (1, array_text.index("[]") + 1)]
              and not ws["b_array.json"][1], "array template in JSON", res)
        check(ws["c_clean.json"] == ([], False), "clean template in JSON", res)
        check([h["name"] for h in doc["handlers"]] == ["Clean", "Deep", "Listed"], "names of all three", res)
        check(doc["summary"]["empty_nodes"] == 1, "the array DefaultValue is an empty node", res)


def case_inventory_order_and_duplicates():
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        for rel in ["z.json", "b/a.json", "a/z.json", "a/B.JSON", "a/skip.txt", "a/sub/m.json"]:
            write(t / rel, json.dumps(node("N")))
        res = vtnh("inventory", "--json", str(t / "a"), str(t), str(t / "z.json"), str(t / "a" / ".." / "z.json"))
        expect(res, 0)
        doc = json.loads(res.out)
        got = [os.path.relpath(x["file"], t) for x in doc["templates"]]
        # First the folder given first, then the rest of the second one; each
        # file once, whatever its spelling.
        check(got == ["a/B.JSON", "a/sub/m.json", "a/z.json", "b/a.json", "z.json"], f"order {got}", res)
        check(doc["handlers"] == [{"name": "N", "refs": 5, "kind": None, "registered": False, "builtin": False,
                                   "known": False}],
              "each template counted once", res)


def case_inventory_progress_on_terminal():
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(150):
            write(Path(tmp, f"p{i:03}.json"), json.dumps(node(f"H{i % 7}")))
        res = vtnh("inventory", tmp)
        expect(res, 0, err=r"^$")
        # Standard error on a terminal: a progress line, cleared at the end.
        res = read_terminal(["inventory", tmp])
        expect(res, 0, out=r"templates: 150 scanned, 0 failed; ")
        check(re.search(r"\rvtnh: scanning template \d+ of 150", res.err), "progress shown", res)
        check(res.err.endswith("\r\033[K"), "progress line cleared at the end", res)


def read_terminal(args, env=None, cwd=None):
    """Runs the program with standard error on a terminal."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([VTNH, *args], stdout=subprocess.PIPE, stderr=slave, cwd=cwd,
                            env=None if env is None else {**os.environ, **env})
    os.close(slave)
    err = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        err += chunk
    out = proc.stdout.read().decode()
    proc.wait(60)
    os.close(master)
    return Result(list(args), proc.returncode, out, err.decode())


def case_shim_inventory_unreadable_folder():
    """A folder that cannot be listed is reported under its own path and the
    walk goes on to the others."""
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        for sub in ("a", "unreadable", "z/deeper"):
            write(t / sub / "p.json", json.dumps({"A": node("")}))
        res = vtnh("inventory", str(t), env=shim_env("opendir"))
        expect(res, 1, out=r"templates: 2 scanned, 1 failed;")
        empty = "1:49: warning: handler node's DefaultValue is empty, so it names no handler [empty-handler]"
        check(res.err.splitlines() == [
            f"{t}/a/p.json:{empty}", f"{t}/z/deeper/p.json:{empty}",
            f"{t}/unreadable: error: cannot list the folder: Permission denied [read-failure]"],
              "every readable template scanned, the unreadable folder named", res)


def case_inventory_walk_links_and_ignores():
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        write(t / "elsewhere" / "shared.json", json.dumps({"A": node("OpenURL")}))
        root = t / "root"
        write(root / "sub" / "page.json", json.dumps({"A": node("OpenURL")}))
        write(root / "node_modules" / "pkg" / "package.json", "{}")
        write(root / ".vscode" / "settings.json", "{}")
        (root / "linked").symlink_to(t / "elsewhere", target_is_directory=True)
        (root / "sub" / "loop").symlink_to(root, target_is_directory=True)
        res = vtnh("inventory", "--json", str(root))
        expect(res, 0, err=rf"^{re.escape(str(root))}/sub/loop: warning: a link to a folder that holds it; its templates "
                           r"are scanned once \[link-cycle\]\n$")
        files = [x["file"] for x in json.loads(res.out)["templates"]]
        check(files == [f"{root}/linked/shared.json", f"{root}/sub/page.json"],
              "the linked folder followed under the link's path, once; packages and hidden folders skipped", res)
        # --exclude and the configuration's ignore patterns, "!" bringing
        # back a folder skipped by default.
        cases = [
            (["--exclude", "sub/"], [f"{root}/linked/shared.json"]),
            (["--exclude", "**/shared.json", "--exclude", "loop"], [f"{root}/sub/page.json"]),
            (["--exclude", "/linked", "--exclude", "!node_modules/", "--exclude", "loop"],
             [f"{root}/node_modules/pkg/package.json", f"{root}/sub/page.json"]),
        ]
        for options, want in cases:
            res = vtnh("inventory", "--json", *options, str(root))
            check([x["file"] for x in json.loads(res.out)["templates"]] == want, f"{options}", res)


def case_inventory_write_errors():
    """A report that cannot be written is exit status 2 and a message."""
    commands = [["inventory", "--format", "sarif", str(PAGES)], ["inventory", "--json", str(PAGES)],
                ["inventory", str(PAGES)], ["known"], ["run", "CancelNewServer"]]
    for args in commands:
        with open("/dev/full", "w") as full:
            proc = subprocess.run([VTNH, *args], stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
        check(proc.returncode == 2 and "vtnh: cannot write to standard output" in proc.stderr and
              "No space left on device" in proc.stderr,
              f"{args} to a full disk: {proc.returncode} {proc.stderr!r}")
        proc = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', VTNH, *args], capture_output=True, text=True,
                              timeout=60)
        check(proc.returncode == 2 and "vtnh: cannot write to standard output" in proc.stderr,
              f"{args} to a closed standard output: {proc.returncode} {proc.stderr!r}")


def case_inventory_lookalike_and_invisible_names():
    names = ["ViewDetailé", "Re\u0441oadPeople", "\u039fpenURL", "ViewDetails\u00a0", "ViewDetails\u200b",
             "\ufeffViewDetails", "ViewDetails\u3000", "ViewDetails ", "   "]
    with tempfile.TemporaryDirectory() as tmp:
        f = write(Path(tmp, "p.json"), json.dumps({"Items": [node(n) for n in names]}, indent=1, ensure_ascii=False))
        res = vtnh("inventory", "--pedantic", str(f))
        expect(res, 0)
        near = re.findall(r'handler "(.*)" is unknown; did you mean "(\w+)"\? \[near-miss\]', res.err)
        check(("ViewDetail\u00e9", "ViewDetails") in near and ("Re\u0441oadPeople", "ReloadPeople") in near
              and ("\u039fpenURL", "OpenURL") in near, "near misses by characters and by look", res)
        invisible = re.findall(r'handler name "(.*)" holds (.*) \[invisible-character\]', res.err)
        check(invisible == [("ViewDetails\\u00a0", "U+00A0 (no-break space)"),
                            ("ViewDetails\\u200b", "U+200B (zero-width space)"),
                            ("\\ufeffViewDetails", "U+FEFF (byte-order mark)"),
                            ("ViewDetails\\u3000", "U+3000 (ideographic space)")], "invisible characters", res)
        cells = [re.match(r"^(.*?) +1  unknown", l).group(1) for l in res.out.splitlines()[1:len(names) + 1]]
        check(sorted(cells) == sorted(['"   "', '"ViewDetails "', "Re\u0441oadPeople", "ViewDetail\u00e9",
                                       "ViewDetails\\u00a0", "ViewDetails\\u200b", "ViewDetails\\u3000",
                                       "\\ufeffViewDetails", "\u039fpenURL"]), "no row reads just ViewDetails", res)
        # Without --pedantic the invisible characters are still found, and
        # with --strict a near miss keeps its rule.
        res = vtnh("inventory", str(f))
        check(res.err.count("[invisible-character]") == 4 and "[near-miss]" not in res.err, "default rules", res)
        res = vtnh("inventory", "--strict", "--pedantic", str(f))
        check(res.err.count("[near-miss]") >= 3 and res.err.count("[unknown-handler]") == len(names), "--strict", res)


def case_inventory_suppression_covers_the_node():
    text = ('{\n  "a": [\n    // vtnh-disable-next-line empty-handler -- later\n    {\n      "Type": "NativeHandler",\n'
            '      "DefaultValue": ""\n    },\n    {"Type": "NativeHandler", "DefaultValue": ""}, '
            '// vtnh-disable-line empty-handler\n    {"Type": "NativeHandler", "DefaultValue": "OpenURL"} '
            '// vtnh-disable-line\n  ]\n}\n')
    with tempfile.TemporaryDirectory() as tmp:
        f = write(Path(tmp, "p.json"), text)
        res = vtnh("inventory", "--json", str(f))
        expect(res, 0)
        doc = json.loads(res.out)
        check(doc["summary"]["suppressed"] == 2, "both empty nodes silenced", doc)
        check([(x["line"], x["rule"], x["text"]) for x in doc["findings"]] ==
              [(9, "unused-suppression", "vtnh-disable-line comment silences nothing")], "the unused comment", doc)
        # --disable unused-suppression silences the report of unused comments.
        expect(vtnh("inventory", "--disable", "unused-suppression", str(f)), 0, err=r"^$")


def case_inventory_config_file():
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        write(t / "app.txt", "OpenURL\n")
        write(t / "pages" / "p.json", json.dumps({"A": node(""), "B": node("OpenURl"), "C": node("AppOwn")}))
        write(t / "drafts" / "d.json", '{"broken": ')
        write(t / ".vtnh.json", json.dumps({"rules": {"empty-handler": "error", "near-miss": "warning"},
                                            "ignore": ["drafts/"], "registered": "app.txt", "appNames": ["AppOwn"]}))
        # Found from the working directory upwards; the registered file is
        # relative to the configuration's folder.
        for cwd, path in ((t, "."), (t / "pages", ".")):
            res = vtnh("inventory", "--strict", path, cwd=cwd)
            expect(res, 1, err=r"error: handler node's DefaultValue is empty.*\[empty-handler\]")
            check("[near-miss]" in res.err and "d.json" not in res.err and "AppOwn" not in res.err
                  and "unregistered-handler" in res.err, f"the configuration applies from {cwd}", res)
        # The search stops at the top of a repository.
        (t / "pages" / ".git").mkdir()
        expect(vtnh("inventory", ".", cwd=t / "pages"), 0, err=r"warning: .*\[empty-handler\]")
        (t / "pages" / ".git").rmdir()
        # The command line goes over it.
        expect(vtnh("inventory", "--disable", "empty-handler", "--disable", "near-miss", ".", cwd=t), 0, err=r"^$")
        expect(vtnh("inventory", "--no-config", ".", cwd=t), 1, err=r"d\.json.*read-failure")
        write(t / "other.json", json.dumps({"rules": {"empty-handler": "off"}}))
        expect(vtnh("inventory", "--config", str(t / "other.json"), "pages", cwd=t), 0, err=r"^$")
        for bad, err in (({"rule": {}}, r'unknown member "rule"'), ({"rules": {"nope": "off"}}, r"unknown rule 'nope'"),
                         ({"rules": {"near-miss": "loud"}}, r'not "off", "warning" or "error"'),
                         ({"ignore": "drafts/"}, r"not an array of strings")):
            write(t / "bad.json", json.dumps(bad))
            expect(vtnh("inventory", "--config", str(t / "bad.json"), "pages", cwd=t), 2, err=err)
        # --max-warnings counts the warnings reported.
        expect(vtnh("inventory", "--no-config", "--max-warnings", "1", "pages", cwd=t), 0)
        expect(vtnh("inventory", "--no-config", "--max-warnings", "0", "pages", cwd=t), 1,
               err=r"vtnh: 1 warning, more than --max-warnings 0\n$")


def case_inventory_color():
    page = str(PAGES / "newserver.json")
    check("\033[" not in vtnh("inventory", page).err, "no colour into a pipe")
    check("\033[1;33mwarning:" in vtnh("inventory", "--color", "always", page).err, "--color always")
    check("\033[1;33mwarning:" in read_terminal(["inventory", page]).err, "colour on a terminal")
    check("\033[" not in read_terminal(["inventory", "--quiet", page], env={"NO_COLOR": "1"}).err, "NO_COLOR")
    check("\033[" not in read_terminal(["inventory", "--quiet", "--color", "never", page]).err, "--color never")


def case_inventory_fix():
    text = (b'\xef\xbb\xbf// a page\r\n{\r\n\t"a": [\r\n\t\t{"Type": "nativeHandler", "DefaultValue": "OpenURL"},\r\n'
            b'\t\t{"Type": "NativeHandlr", /* typo */ "DefaultValue": "OpenURL"},\r\n'
            b'\t\t{"Type": "NativeHandler", "DefaultValue": "  OpenURL\t"}\r\n\t]\r\n}')
    fixed = (text.replace(b'"nativeHandler"', b'"NativeHandler"').replace(b'"NativeHandlr"', b'"NativeHandler"')
             .replace(b'"  OpenURL\t"', b'"OpenURL"'))
    with tempfile.TemporaryDirectory() as tmp:
        f = write(Path(tmp, "p.json"), text)
        # Bytes, so that the line ends come through as they are.
        proc = subprocess.run([VTNH, "inventory", "--pedantic", "--fix-dry-run", "p.json"], cwd=tmp,
                              capture_output=True, timeout=60)
        check(proc.returncode == 0 and proc.stderr.endswith(b"vtnh: would fix 3 findings in 1 file\n"),
              f"dry run: {proc.returncode} {proc.stderr!r}")
        check(f.read_bytes() == text, "a dry run changes nothing")
        lines = [b'\t\t{"Type": "nativeHandler", "DefaultValue": "OpenURL"},\r\n',
                 b'\t\t{"Type": "NativeHandlr", /* typo */ "DefaultValue": "OpenURL"},\r\n',
                 b'\t\t{"Type": "NativeHandler", "DefaultValue": "  OpenURL\t"}\r\n']
        want = b"--- a/p.json\n+++ b/p.json\n" + b"".join(
            b"@@ -%d,1 +%d,1 @@\n-%s+%s" % (4 + i, 4 + i, l, fixed.split(b"\n")[3 + i] + b"\n")
            for i, l in enumerate(lines))
        check(proc.stdout == want, f"a unified diff: {proc.stdout!r}")
        patched = subprocess.run(["patch", "--dry-run", "-p1"], input=proc.stdout, cwd=tmp, capture_output=True,
                                 timeout=60)
        check(patched.returncode == 0, f"patch takes the diff: {patched.stdout} {patched.stderr}")
        os.chmod(f, 0o640)
        res = vtnh("inventory", "--pedantic", "--fix", str(f))
        expect(res, 0, err=r"vtnh: fixed 3 findings in 1 file\n$")
        check(f.read_bytes() == fixed and (f.stat().st_mode & 0o777) == 0o640, "only the values rewritten", res)
        expect(vtnh("inventory", "--pedantic", str(f)), 0, err=r"^$")
        # A link to a template stays a link, to the file fixed.
        target = write(Path(tmp, "target", "t.json"), '{"a": {"Type": "nativeHandler", "DefaultValue": "X"}}')
        link = Path(tmp, "link.json")
        link.symlink_to(target)
        expect(vtnh("inventory", "--pedantic", "--fix", str(link)), 0, err=r"fixed 1 finding in 1 file")
        check(link.is_symlink() and '"NativeHandler"' in target.read_text(), "the link kept, its file fixed")
        # Standard input cannot be fixed; a file that fails is not touched.
        expect(vtnh("inventory", "--pedantic", "--fix", "-", stdin=text.decode()), 1,
               err=r"standard input cannot be fixed")
        broken = write(Path(tmp, "b.json"), '{"Type": "nativeHandler", ')
        expect(vtnh("inventory", "--pedantic", "--fix", str(broken)), 1, err=r"read-failure")
        check(broken.read_text() == '{"Type": "nativeHandler", ', "a broken file is left alone")


def located_fixture():
    return SOURCE / "tests" / "cli" / "fixtures" / "located.json"


def case_inventory_locations():
    """Every finding at the line and column of the fixture that it concerns,
    the same with a byte-order mark and with CRLF or CR line ends."""
    text = located_fixture().read_bytes()
    pedantic = [
        "8:23: warning: scan: DefaultValue is an object/array (legacy throws) [container-name]",
        '10:5: warning: Type "nativeHandler" differs from "NativeHandler" only in letter case, so this object is '
        'no handler node [type-case]',
        "11:47: warning: handler name 42 is a number, not a string [scalar-name]",
        "11:94: warning: scan: handler name with embedded NUL ignored [embedded-nul]",
        '12:47: warning: handler "OpenURL " is unknown; did you mean "OpenURL"? [near-miss]',
        '12:47: warning: handler name "OpenURL " has trailing white space [white-space]',
        '13:47: warning: handler "NetworkPageReloda" is unknown; did you mean "NetworkPageReload"? [near-miss]',
    ]
    strict = [
        '6:44: error: handler "Nobody" is unknown to the catalogue [unknown-handler]',
        "8:23: warning: scan: DefaultValue is an object/array (legacy throws) [container-name]",
        '11:47: error: handler "42" is unknown to the catalogue [unknown-handler]',
        "11:94: warning: scan: handler name with embedded NUL ignored [embedded-nul]",
        '12:47: error: handler "OpenURL " is unknown to the catalogue [unknown-handler]',
        '13:47: error: handler "NetworkPageReloda" is unknown to the catalogue [unknown-handler]',
    ]
    cases = [
        # (options, exit status, stderr lines after "FILE:", stdout lines after "FILE:")
        (["--pedantic", "--where", "OpenURL", "--where", "Nobody"], 0, pedantic,
         ["5:5: OpenURL", "6:2: Nobody", "9:32: OpenURL"]),
        (["--strict"], 1, strict, None),
        ([], 0, [l for l in pedantic if "scan:" in l], None),
    ]
    variants = {"as is": text, "BOM": b"\xef\xbb\xbf" + text, "CRLF": text.replace(b"\n", b"\r\n"),
                "CR": text.replace(b"\n", b"\r")}
    with tempfile.TemporaryDirectory() as tmp:
        for variant, data in variants.items():
            f = write(Path(tmp, "located.json"), data)
            for options, code, err, out in cases:
                res = vtnh("inventory", *options, str(f))
                check(res.code == code, f"{variant} {options}: exit status", res)
                got = [l for l in res.err.splitlines() if not l.startswith("vtnh: ")]
                check(got == [f"{f}:{l}" for l in err], f"{variant} {options}: findings", res)
                if out is not None:
                    check(res.out.splitlines() == [f"{f}:{l}" for l in out], f"{variant} {options}: --where", res)
        # JSON carries the same places.
        f = write(Path(tmp, "located.json"), text)
        doc = json.loads(vtnh("inventory", "--json", "--pedantic", "--strict", "--where", "OpenURL", str(f)).out)
        check([(x["line"], x["column"], x["check"], x["rule"], x["severity"]) for x in doc["findings"]] == [
            (6, 44, "unknown", "unknown-handler", "error"), (10, 5, "type-case", "type-case", "error"),
            (11, 47, "unknown", "unknown-handler", "error"), (11, 47, "scalar-name", "scalar-name", "error"),
            (12, 47, "unknown", "unknown-handler", "error"), (12, 47, "near-miss", "near-miss", "error"),
            (12, 47, "white-space", "white-space", "error"), (13, 47, "unknown", "unknown-handler", "error"),
            (13, 47, "near-miss", "near-miss", "error")], "findings in JSON, each rule keeping its id", doc)
        check(doc["where"] == [{"name": "OpenURL", "file": str(f), "line": l, "column": c} for l, c in [(5, 5), (9, 32)]],
              "--where in JSON", doc)
        check([(w["line"], w["column"]) for w in doc["templates"][0]["warnings"]] == [(8, 23), (11, 94)],
              "warnings in JSON", doc)


def case_inventory_parse_error_locations():
    # (text, line, column of the byte the reader stopped at)
    cases = [
        ('{\n  "a": [\n    {"Type": "NativeHandler"}\n    {"b": 1}\n  ]\n}', 4, 5),
        ('{"a": "\u00e9\u00e9", "b": tru}', 1, 18),
        ("\ufeff{\n\t\"a\": }", 2, 7),
        ("{\r\n  \"a\": 1,\r\n  \"b\"\r\n}", 4, 1),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for text, line, col in cases:
            f = write(Path(tmp, "broken.json"), text.encode())
            res = vtnh("inventory", str(f))
            m = re.search(rf"^{re.escape(str(f))}:(\d+):(\d+): error: scan: invalid JSON at byte (\d+): ", res.err, re.M)
            check(res.code == 1 and m, f"parse error of {text!r}", res)
            check((int(m.group(1)), int(m.group(2))) == (line, col), f"line and column of {text!r}", res)
            # The place is the one of the byte offset the library names.
            before = text.encode()[:int(m.group(3))].decode(errors="replace").lstrip("\ufeff")
            check(line == before.count("\n") + 1 and col == len(before.split("\n")[-1]) + 1,
                  f"place and offset agree for {text!r}", res)


def case_inventory_registered():
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        page = write(t / "pages" / "page.json",
                     '{"Items": [\n  {"Type": "NativeHandler", "DefaultValue": "OpenURL"},\n'
                     '  {"Type": "NativeHandler", "DefaultValue": "AppOwn"},\n'
                     '  {"Type": "NativeHandler", "DefaultValue": "SaveNewServer"},\n'
                     '  {"Type": "NativeHandler", "DefaultValue": "TagWatched"}\n]}\n')
        app = write(t / "app-handlers.txt", "# the app's handlers\n  OpenURL  \nAppOwn # its own, no catalogue kind\n"
                                            "\nSaveNewServer\nName#With#Hashes\n")
        cases = [
            # (options, exit status, table rows, stderr)
            (["--registered", str(app)], 0,
             ["AppOwn 1 app registered", "OpenURL 1 service registered", "SaveNewServer 1 builtin built-in",
              "TagWatched 1 service missing"], r"^$"),
            (["--registered", str(app), "--strict"], 1, None,
             rf'^{re.escape(str(page))}:5:45: error: handler "TagWatched" is not registered by the app '
             r"\[unregistered-handler\]\n"
             r"vtnh: --strict: 1 required name is not registered by the app: TagWatched\n$"),
            # Without --registered --strict fails on unknown names only.
            (["--strict"], 1, None, r'page\.json:3:45: error: handler "AppOwn" is unknown to the catalogue '
                                    r"\[unknown-handler\]\n"
                                    r"vtnh: --strict: 1 required name is unknown to the catalogue: AppOwn\n$"),
        ]
        for options, code, rows, err in cases:
            res = vtnh("inventory", *options, str(t / "pages"))
            expect(res, code, err=err)
            if rows is not None:
                got = [" ".join(l.split()) for l in res.out.splitlines()[1:len(rows) + 1]]
                check(got == rows, f"table of {options}", res)
                check(res.out.splitlines()[-1].endswith("4 distinct names, 1 missing, 0 unknown"), "summary", res)
        doc = json.loads(vtnh("inventory", "--json", "--registered", str(app), str(page)).out)
        own = next(h for h in doc["handlers"] if h["name"] == "AppOwn")
        check(own == {"name": "AppOwn", "refs": 1, "kind": None, "registered": True, "builtin": False, "known": True},
              "an app name in JSON", doc)
        check((doc["summary"]["missing"], doc["summary"]["unknown"]) == (1, 0), "JSON summary", doc)
        # A name the library refuses is an error of the --registered file at
        # its line, not a failed template; a file that cannot be read stops
        # the run.
        bad = write(t / "bad.txt", "OpenURL\n" + "x" * 1025 + "\n")
        res = vtnh("inventory", "--registered", str(bad), str(page))
        expect(res, 1, out=r"\ntemplates: 1 scanned, 0 failed; ",
               err=rf"^{re.escape(str(bad))}:2:1: error: register: .* \[read-failure\]\n$")
        doc = json.loads(vtnh("inventory", "--json", "--registered", str(bad), str(page)).out)
        check(doc["failures"] == [] and doc["summary"]["failed"] == 0 and
              [(e["file"], e["line"], e["column"]) for e in doc["registered_errors"]] == [(str(bad), 2, 1)],
              "the error belongs to the --registered file", doc)
        expect(vtnh("inventory", "--registered", str(t / "none.txt"), str(page)), 1,
               out=r"^$", err=r"--registered .*none\.txt: No such file or directory")
        expect(vtnh("inventory", "--registered", "-", "-", stdin="{}"), 2, err=r"cannot both read standard input")


def case_inventory_pedantic_checks():
    # (DefaultValue or node, check name or None)
    cases = [
        ("OpenURL", None),
        ("TestSMB2Connection", None),          # a catalogue name one edit from another
        ("OpenURl", "near-miss"),               # replaced
        ("OpenRL", "near-miss"),                # removed
        ("OpenURLs", "near-miss"),              # added
        ("OpneURL", "near-miss"),               # swapped
        ("openurl", "near-miss"),               # letter case
        ("OpenXYZ", None),                      # two edits away: unknown, nothing to suggest
        ("AppOnw", "near-miss"),                # one edit from a registered name
        (7, "scalar-name"),
        (False, "scalar-name"),
        ("\t TagWatched", "white-space"),
        ("TagWatched\n\n", "white-space"),
        (" TagWatched", "near-miss white-space"),  # one edit away too
        ("Tag  Watched", None),                 # inner white space is no finding
        ({"Type": "NATIVEHANDLER", "DefaultValue": "OpenURL"}, "type-case"),
        ({"Type": "Nativehandlerx", "DefaultValue": "OpenURL"}, "type-case"),
        ({"Type": "NativeHandlerX", "DefaultValue": "OpenURL"}, "type-prefix"),
        ({"Type": "NativeHandler ", "DefaultValue": "OpenURL"}, "type-prefix"),
        ({"Type": "NativeHandlr", "DefaultValue": "OpenURL"}, "type-typo"),
        ({"Type": "nativehandlr", "DefaultValue": "OpenURL"}, "type-typo"),
        ({"Type": "NativeHandelr", "DefaultValue": "OpenURL"}, "type-typo"),
        ({"Type": "NativeHandlerr", "DefaultValue": "OpenURL"}, "type-prefix"),
        ({"Type": "NatveHandlr", "DefaultValue": "OpenURL"}, None),  # two edits away
        ({"Type": "Handler", "DefaultValue": "OpenURL"}, None),
        ({"Type": "NATIVEHANDLER", "DefaultValue": "OpenURL"}, "type-case"),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        app = write(Path(tmp, "app.txt"), "AppOwn\n")
        for value, want in cases:
            item = value if isinstance(value, dict) else node(value)
            f = write(Path(tmp, "p.json"), json.dumps({"Items": [item]}))
            res = vtnh("inventory", "--json", "--pedantic", "--registered", str(app), str(f))
            doc = json.loads(res.out)
            got = [x["check"] for x in doc["findings"]]
            check(got == (want.split() if want else []), f"checks of {value!r}", res)
            check(res.code == 0, "--pedantic alone does not fail", res)
            plain = vtnh("inventory", "--json", "--registered", str(app), str(f))
            on = [x["check"] for x in json.loads(plain.out)["findings"]]
            check(on == [c for c in got if c in DEFAULT_RULES], f"only the default rules without --pedantic for "
                                                               f"{value!r}", plain)
        # With --strict a finding fails the run: here one on a node of no
        # name, which --strict alone passes.
        expect(vtnh("inventory", "--strict", str(f)), 0, err=r"^$")
        expect(vtnh("inventory", "--strict", "--pedantic", str(f)), 1,
               err=r'p\.json:1:12: error: Type "NATIVEHANDLER" differs .* \[type-case\]\n'
                   r'vtnh: --strict: 1 --pedantic finding\n$')
        # A registered name that the catalogue also holds is suggested once.
        both = write(Path(tmp, "both.txt"), "OpenURL\nAppOwn\n")
        f = write(Path(tmp, "p.json"), json.dumps({"Items": [node("OpenURl")]}))
        expect(vtnh("inventory", "--pedantic", "--registered", str(both), str(f)), 0,
               err=r'p\.json:1:\d+: warning: handler "OpenURl" is unknown; did you mean "OpenURL"\? \[near-miss\]\n$')


def case_inventory_odd_names():
    long = "L" * 100
    names = ["Esc\x1b[31mRed", "Tab\there", "Bad\udcffByte", "页面Handler", "Zero\u200bWidth",
             "Rtl\u202eHidden", long, "Back\\slash"]
    shown_names = {"Esc\\x1b[31mRed", "Tab\\x09here", "Bad\\xffByte", "页面Handler", "Zero\\u200bWidth",
                   "Rtl\\u202eHidden", "L" * 57 + "...", "Back\\\\slash"}
    with tempfile.TemporaryDirectory() as tmp:
        # Written as bytes: one name is not valid UTF-8.
        text = "[" + ",".join('{"Type":"NativeHandler","DefaultValue":"%s"}' % n.replace("\\", "\\\\")
                              .replace("\t", "\\t") for n in names) + "]"
        f = write(Path(tmp, "odd.json"), text.encode("utf-8", "surrogateescape"))
        res = vtnh("inventory", str(f))
        expect(res, 0)
        check(not re.search(r"[\x00-\x08\x0b-\x1f\x7f\udc80-\udcff\u202e]", res.out), "nothing raw on stdout", res)
        rows = res.out.splitlines()[1:len(names) + 1]
        cells = {re.sub(r" +1 +unknown +missing$", "", r) for r in rows}
        check({c.rstrip() for c in cells} == shown_names, "names shown escaped and cut", res)
        # Aligned by display width: the two-cell characters take two.
        def width(s):
            return sum(2 if "\u4e00" <= ch <= "\u9fff" else 0 if ch == "\u200b" else 1 for ch in s)
        # Every row ends in the same columns, so equal widths mean aligned.
        check(all(r.endswith("     1  unknown  missing") for r in rows)
              and len({width(r) for r in rows + [res.out.splitlines()[0]]}) == 1, "columns aligned", res)
        check(len(max(cells, key=len).rstrip()) == 60, "the name column is capped at 60", res)
        # JSON: valid UTF-8, the name that was not escaped and flagged.
        res = vtnh("inventory", "--json", str(f))
        check(not re.search(r"[\udc80-\udcff]", res.out), "JSON is valid UTF-8", res)
        doc = json.loads(res.out)
        by_name = {h["name"]: h for h in doc["handlers"]}
        check(by_name["Bad\\xffByte"].get("name_escaped") is True, "escaped name flagged", res)
        check(by_name["Back\\slash"].get("name_escaped") is None and by_name[long]["refs"] == 1
              and "Esc\x1b[31mRed" in by_name, "valid names unchanged", res)
        # --where and findings show names escaped too.
        res = vtnh("inventory", "--strict", "--where", "Esc\x1b[31mRed", str(f))
        check(res.out == f"{f}:1:2: Esc\\x1b[31mRed\n", "--where line escaped", res)
        check("\x1b" not in res.err and '"Esc\\x1b[31mRed" is unknown' in res.err, "finding escaped", res)


def case_inventory_stdin():
    page = json.dumps({"A": node("OpenURL"), "B": node("Nobody")}, indent=1)
    res = vtnh("inventory", "--strict", "-", stdin=page)
    expect(res, 1, out=r"Nobody +1 +unknown +missing\nOpenURL +1 +service +missing\n\ntemplates: 1 scanned, 0 failed;",
           err=r'^<stdin>:8:19: error: handler "Nobody" is unknown to the catalogue \[unknown-handler\]\n')
    doc = json.loads(vtnh("inventory", "--json", "-", "-", stdin=page).out)
    check([t["file"] for t in doc["templates"]] == ["<stdin>"], "standard input read once", doc)
    expect(vtnh("inventory", "-", stdin="{oops"), 1, err=r"^<stdin>:1:2: error: scan: invalid JSON at byte 1: ")


# ---- rules, suppressions, SARIF --------------------------------------------

RULES_DIR = None  # the fixture set with a finding of every rule


def rules_fixture():
    return SOURCE / "tests" / "cli" / "fixtures" / "rules"


def list_rules():
    res = vtnh("inventory", "--list-rules")
    expect(res, 0, err=r"^$")
    return [line.split()[0] for line in res.out.splitlines()], res


def case_inventory_list_rules():
    rules, res = list_rules()
    check(len(rules) == len(set(rules)) >= 17, "one line per rule, each once", res)
    groups = {line.split()[0]: line.split()[1] for line in res.out.splitlines()}
    check(set(groups.values()) == {"always", "default", "pedantic", "strict", "query"}, "the five groups", res)
    check({r for r, g in groups.items() if g == "default"} >=
          {"empty-handler", "duplicate-member", "type-prefix", "invalid-utf8"}, "the new default rules", res)
    check(groups["type-typo"] == "pedantic" and groups["unknown-handler"] == "strict", "guesses are pedantic", res)
    # Each is documented in the manual page, and the README's --list-rules
    # example (which docs.examples compares with the output) shows it.
    man = (SOURCE / "tools" / "vtnh" / "vtnh.1").read_text()
    readme = (SOURCE / "README.md").read_text()
    for r in rules:
        check(re.search(r"^\.B " + re.escape(r.replace("-", "\\-")) + r"$", man, re.M), f"{r} in vtnh.1")
        check(re.search(r"^" + re.escape(r) + r" +(always|default|pedantic|strict|query) ", readme, re.M),
              f"{r} in the README's --list-rules example")
    # --list-rules needs no PATH; a rule name that is no rule is a usage error.
    for opt in ("--enable", "--disable", "--error"):
        expect(vtnh("inventory", opt, "no-such-rule", str(PAGES)), 2, out=r"^$",
               err=rf"{opt}: unknown rule 'no-such-rule' \(see --list-rules\)")
    expect(vtnh("inventory", "--disable", "read-failure", str(PAGES)), 2, err=r"read-failure cannot be disabled")


# (line, column, level, text, rule) of every-rule.json, with --strict
# --pedantic and the fixture's --registered file.
EVERY_RULE_STRICT = [
    (6, 47, "warning", "scan: DefaultValue is an object/array (legacy throws)", "container-name"),
    (7, 47, "warning", "scan: handler name with embedded NUL ignored", "embedded-nul"),
    (8, 47, "warning", "handler node's DefaultValue is empty, so it names no handler", "empty-handler"),
    (9, 5, "warning", "handler node has no DefaultValue, so it names no handler", "empty-handler"),
    (10, 47, "warning", "handler node's DefaultValue is null, so it names no handler", "empty-handler"),
    (11, 31, "warning", 'member "defaultValue" is one of 2 of that name in this object; only the last one counts, '
                        'this one is ignored', "duplicate-member"),
    (12, 5, "warning", 'Type "NativeHandlerButton" is read as "NativeHandler" because it begins with it, so this '
                       'object is a handler node', "type-prefix"),
    (13, 47, "warning", 'handler name "Bad\\xffName" is not valid UTF-8', "invalid-utf8"),
    (13, 47, "error", 'handler "Bad\\xffName" is not registered by the app', "unregistered-handler"),
    (13, 47, "error", 'handler "Bad\\xffName" is unknown to the catalogue', "unknown-handler"),
    (14, 5, "warning", 'vtnh-disable comment names "no-such-rule", which is no rule', "bad-suppression"),
    (15, 47, "error", 'handler "Nobody" is not registered by the app', "unregistered-handler"),
    (15, 47, "error", 'handler "Nobody" is unknown to the catalogue', "unknown-handler"),
    (16, 47, "error", 'handler "TagWatched" is not registered by the app', "unregistered-handler"),
    (17, 47, "error", 'handler "NetworkPageReloda" is not registered by the app', "unregistered-handler"),
    (17, 47, "error", 'handler "NetworkPageReloda" is unknown to the catalogue; did you mean "NetworkPageReload"?',
     "unknown-handler"),
    (17, 47, "error", 'handler "NetworkPageReloda" is unknown; did you mean "NetworkPageReload"?', "near-miss"),
    (18, 47, "error", 'handler "42" is not registered by the app', "unregistered-handler"),
    (18, 47, "error", 'handler "42" is unknown to the catalogue', "unknown-handler"),
    (18, 47, "error", "handler name 42 is a number, not a string", "scalar-name"),
    (19, 47, "error", 'handler "OpenURL " is not registered by the app', "unregistered-handler"),
    (19, 47, "error", 'handler "OpenURL " is unknown to the catalogue; did you mean "OpenURL"?', "unknown-handler"),
    (19, 47, "error", 'handler "OpenURL " is unknown; did you mean "OpenURL"?', "near-miss"),
    # 19:47 white-space: silenced for the whole file.
    (20, 5, "error", 'Type "nativeHandler" differs from "NativeHandler" only in letter case, so this object is no '
                     'handler node', "type-case"),
    (21, 5, "error", 'Type "NativeHandlr" is one edit from "NativeHandler", so this object is no handler node; did '
                     'you mean "NativeHandler"?', "type-typo"),
    # 23:5 type-typo: silenced by the comment above it, whose near-miss
    # silences nothing; the comment on line 24 silences line 25, not its own.
    (22, 5, "warning", "vtnh-disable-next-line comment silences no finding of near-miss", "unused-suppression"),
    (24, 76, "warning", "handler node's DefaultValue is empty, so it names no handler", "empty-handler"),
    (26, 47, "error", 'handler "OpenURL\\u00a0" is not registered by the app', "unregistered-handler"),
    (26, 47, "error", 'handler "OpenURL\\u00a0" is unknown to the catalogue; did you mean "OpenURL"?',
     "unknown-handler"),
    (26, 47, "error", 'handler "OpenURL\\u00a0" is unknown; did you mean "OpenURL"?', "near-miss"),
    (26, 47, "warning", 'handler name "OpenURL\\u00a0" holds U+00A0 (no-break space)', "invisible-character"),
    (27, 17, "warning", 'handler node in member "Command", which a later member of that name replaces: the app '
                        'never reads it, yet it is counted', "dead-node"),
]
# Silenced by a comment: (line, column, rule).
EVERY_RULE_SILENCED = [(19, 47, "white-space"), (23, 5, "type-typo"), (25, 47, "empty-handler")]


def every_rule_lines(findings):
    f = rules_fixture() / "every-rule.json"
    return [f"{f}:{l}:{c}: {lvl}: {text} [{rule}]" for l, c, lvl, text, rule in findings]


def case_inventory_every_rule():
    d = rules_fixture()
    res = vtnh("inventory", "--strict", "--pedantic", "--registered", str(d / "app-handlers.txt"), str(d))
    expect(res, 1)
    err = res.err.splitlines()
    check(err[0] == f"{d}/broken.json:2:1: error: scan: invalid JSON at byte 52: unexpected end of data "
                    f"[read-failure]", "the broken template", res)
    deep = (d / "deep.json").read_text()
    check(err[1] == f"{d}/deep.json:1:{deep.index('too deep')}: warning: scan: nesting deeper than 512 skipped "
                    f"[nesting-too-deep]", "the value too deep", res)
    check(err[2:2 + len(EVERY_RULE_STRICT)] == every_rule_lines(EVERY_RULE_STRICT), "every finding in place", res)
    rest = err[2 + len(EVERY_RULE_STRICT):]
    # A name longer than the registry takes: the library's warning, then
    # what --strict says of every unknown name.
    long = "N" * 1025
    check(rest[:3] == [f"{d}/long-name.json:1:43: warning: scan: handler name over 1024 bytes cannot be registered "
                       f"[name-too-long]",
                       f'{d}/long-name.json:1:43: error: handler "{long}" is not registered by the app '
                       f'[unregistered-handler]',
                       f'{d}/long-name.json:1:43: error: handler "{long}" is unknown to the catalogue '
                       f'[unknown-handler]'], "the long name", res)
    check(rest[3] == f"{d}/root-array.json:1:1: warning: scan: template root is not an object (legacy cannot load it) "
                     f"[root-not-object]", "the array root", res)
    check(rest[4:] == [
        f"vtnh: --strict: 7 required names are unknown to the catalogue: 42, Bad\\xffName, {long}, "
        "NetworkPageReloda, Nobody, OpenURL , OpenURL\\u00a0",
        f"vtnh: --strict: 8 required names are not registered by the app: 42, Bad\\xffName, {long}, "
        "NetworkPageReloda, Nobody, OpenURL , OpenURL\\u00a0, TagWatched",
        "vtnh: --strict: 6 --pedantic findings"], "the --strict summary", res)
    # Without --strict the unknown names are near misses where one edit
    # away, and nothing fails but the broken template.
    res = vtnh("inventory", "--pedantic", str(d / "every-rule.json"))
    expect(res, 0)
    f = d / "every-rule.json"
    check(f'{f}:17:47: warning: handler "NetworkPageReloda" is unknown; did you mean "NetworkPageReload"? '
          f'[near-miss]' in res.err.splitlines(), "a near miss", res)
    check(" error: " not in res.err and "[unknown-handler]" not in res.err, "no strict finding", res)
    # The default rules alone.
    res = vtnh("inventory", str(f))
    expect(res, 0)
    check(res.err.splitlines() == every_rule_lines(
        [x for x in EVERY_RULE_STRICT if x[4] in DEFAULT_RULES | {"container-name", "embedded-nul",
                                                                    "bad-suppression"}]),
          "the default rules", res)


def case_inventory_rule_options():
    f = str(rules_fixture() / "every-rule.json")
    # (options, exit status, rules reported with their levels)
    default = [("warning", r) for r in ["container-name", "embedded-nul", "empty-handler", "empty-handler",
                                        "empty-handler", "duplicate-member", "type-prefix", "invalid-utf8",
                                        "bad-suppression", "empty-handler", "invisible-character",
                                        "dead-node"]]
    no_empty = [x for x in default if x[1] != "empty-handler"]
    no_empty.insert(6, ("warning", "unused-suppression"))
    cases = [
        ([], 0, default),
        # The comment that silenced an empty node now silences nothing.
        (["--disable", "empty-handler"], 0, no_empty),
        (["--disable", "empty-handler", "--enable", "empty-handler"], 0, default),
        (["--error", "empty-handler", "--disable", "empty-handler"], 0, no_empty),
        (["--error", "type-prefix"], 1, [("error" if r == "type-prefix" else l, r) for l, r in default]),
        (["--disable", "type-prefix", "--error", "type-prefix"], 1,
         [("error" if r == "type-prefix" else l, r) for l, r in default]),
        (["--enable", "type-typo"], 0, [*default[:9], ("warning", "type-typo"), *default[9:]]),
        (["--error", "type-typo", "--disable", "bad-suppression", "--disable", "container-name"], 1,
         [*[x for x in default[:9] if x[1] not in ("bad-suppression", "container-name")], ("error", "type-typo"),
          *default[9:]]),
        (["--pedantic", "--strict", "--disable", "unknown-handler", "--disable", "scalar-name",
          "--disable", "type-case", "--disable", "type-typo", "--disable", "near-miss"], 0, default),
        (["--strict", "--enable", "type-case"], 1,
         [*default[:8], ("error", "unknown-handler"), default[8], ("error", "unknown-handler"),
          ("error", "unknown-handler"), ("error", "unknown-handler"), ("error", "unknown-handler"),
          ("error", "type-case"), default[9], ("error", "unknown-handler"), *default[10:]]),
    ]
    for options, code, want in cases:
        res = vtnh("inventory", "--quiet", *options, f)
        got = [(m.group(1), m.group(2)) for m in re.finditer(r"^\S+:\d+:\d+: (\w+): .* \[([\w-]+)\]$", res.err, re.M)]
        check(res.code == code and got == want, f"rules of {options}", res)
    res = vtnh("inventory", "--error", "type-prefix", f)
    check(res.err.splitlines()[-1] == "vtnh: 1 finding at the error level (--error)", "why the run failed", res)


def case_inventory_suppressions():
    # (template lines, findings left as (line, rule), suppressed count)
    empty = '{"Type": "NativeHandler", "DefaultValue": ""}'
    typo = '{"Type": "NativeHandlr", "DefaultValue": "OpenURL"}'
    cases = [
        (["[", empty, "]"], [(2, "empty-handler")], 0),
        (["[", "// vtnh-disable-next-line empty-handler", empty, "]"], [], 1),
        (["[", "// vtnh-disable-next-line empty-handler", empty + ",", empty, "]"], [(4, "empty-handler")], 1),
        (["[", "//vtnh-disable-next-line", empty, "]"], [], 1),
        (["[", "// vtnh-disable-next-line type-typo,empty-handler -- not yet chosen", empty, "]"],
         [(2, "unused-suppression")], 1),
        (["[", "// vtnh-disable-next-line type-typo", empty, "]"], [(2, "unused-suppression"), (3, "empty-handler")], 0),
        (["[", "/* vtnh-disable-next-line empty-handler */", empty, "]"], [], 1),
        (["[", "/* vtnh-disable-next-line", "   empty-handler */", empty, "]"], [], 1),
        (["[", "/* vtnh-disable-next-line empty-handler */ " + empty, "]"],
         [(2, "unused-suppression"), (2, "empty-handler")], 0),
        (["[", empty + ",", "/* vtnh-disable empty-handler */", empty, "]"], [], 2),
        (["/* vtnh-disable */", "[", empty + ",", typo, "]"], [], 2),
        (["/* vtnh-disable type-typo */", "[", empty + ",", typo, "]"], [(3, "empty-handler")], 1),
        (["[", "// vtnh-disable-next-line root-not-object", "]"], [(1, "root-not-object"), (2, "unused-suppression")], 0),
        (["// vtnh-disable-next-line root-not-object", "[", "]"], [], 1),
        (["[", "// vtnh-disable-next-line empty-handlr", empty, "]"],
         [(2, "bad-suppression"), (3, "empty-handler")], 0),
        (["[", '{"Text": "// vtnh-disable-next-line empty-handler"},', empty, "]"], [(3, "empty-handler")], 0),
        (["[", "// vtnh-disabled-next-line", empty, "]"], [(2, "bad-suppression"), (3, "empty-handler")], 0),
        (["[", "// vtnh-disable-next-line near-miss", '{"Type": "NativeHandler", "DefaultValue": "OpenURl"}', "]"],
         [], 1),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for lines, want, suppressed in cases:
            # An object root, but where the root is what the case is about.
            if not any(rule == "root-not-object" for _, rule in want) and "root-not-object" not in "".join(lines):
                check(lines[0] in ("[", "/* vtnh-disable */", "/* vtnh-disable type-typo */"), "case shape")
                at = lines.index("[")
                lines = [*lines[:at], '{"a": [', *lines[at + 1:-1], "]}"]
            text = "\n".join(lines) + "\n"
            f = write(Path(tmp, "p.json"), text)
            res = vtnh("inventory", "--pedantic", str(f))
            got = [(int(m.group(1)), m.group(2)) for m in
                   re.finditer(r"^\S+:(\d+):\d+: \w+: .* \[([\w-]+)\]$", res.err, re.M)]
            check(got == want, f"findings of {lines}", res)
            doc = json.loads(vtnh("inventory", "--json", "--pedantic", str(f)).out)
            check(doc["summary"]["suppressed"] == suppressed, f"suppressed count of {lines}", doc)
            # SARIF leaves the silenced ones out, unless asked to keep them
            # marked, with the comment's reason.
            sarif = json.loads(vtnh("inventory", "--format", "sarif", "--pedantic", str(f)).out)
            check(len(sarif["runs"][0]["results"]) == len(want), f"SARIF without the silenced: {lines}", sarif)
            sarif = json.loads(vtnh("inventory", "--format", "sarif", "--sarif-suppressed", "--pedantic", str(f)).out)
            results = sarif["runs"][0]["results"]
            reason = re.search(r"-- (.*)$", "\n".join(lines), re.M)
            marked = [{"kind": "inSource", **({"justification": reason.group(1)} if reason else {})}]
            check(sum(1 for r in results if r.get("suppressions") == marked) == suppressed and
                  len(results) == len(want) + suppressed, f"SARIF keeps the silenced ones marked: {lines}", sarif)
        # A strict finding that is silenced does not fail the run.
        f = write(Path(tmp, "p.json"), '{"a": [\n// vtnh-disable-next-line unknown-handler\n'
                                       '{"Type": "NativeHandler", "DefaultValue": "Nobody"}\n]}\n')
        expect(vtnh("inventory", "--strict", str(f)), 0, err=r"^$")
        # A failure to read cannot be silenced.
        f = write(Path(tmp, "p.json"), '/* vtnh-disable */ {"a": ')
        expect(vtnh("inventory", str(f)), 1, err=r"error: scan: invalid JSON .* \[read-failure\]")


def validate_sarif(text, tmp, name):
    """Runs the validator on a SARIF log, with its default rules and those
    of code scanning, and returns its findings."""
    check(ARGS.sarif_multitool and Path(ARGS.sarif_multitool).exists(),
          f"the SARIF validator is installed (scripts/setup.sh): {ARGS.sarif_multitool}")
    log, out = Path(tmp, name + ".sarif"), Path(tmp, name + ".validation.sarif")
    log.write_text(text)
    out.unlink(missing_ok=True)
    # The validator is a self-contained .NET program; it needs no ICU in
    # the invariant mode. Its npm launcher hands the arguments to a shell,
    # so the list of rule kinds is quoted for it.
    env = {**os.environ, "DOTNET_SYSTEM_GLOBALIZATION_INVARIANT": "1", "DOTNET_CLI_TELEMETRY_OPTOUT": "1"}
    proc = subprocess.run([ARGS.sarif_multitool, "validate", "--threads", "2", "--rule-kind", '"Sarif;Gh"',
                           "-o", str(out), str(log)], capture_output=True, text=True, env=env, timeout=240)
    check(proc.returncode == 0 and out.exists(), f"the validator ran: {proc.returncode} {proc.stdout} {proc.stderr}")
    return json.loads(out.read_text())["runs"][0]["results"], proc.stdout


def sarif_of(*args, cwd=None, stdin=None):
    res = vtnh("inventory", "--format", "sarif", *args, cwd=cwd, stdin=stdin)
    check(res.code in (0, 1), "SARIF written", res)
    return res, json.loads(res.out)


def rule_anchors():
    """The rules that docs/rules.md has a section for."""
    return set(re.findall(r'^## <a id="([\w-]+)"></a>', (SOURCE / "docs" / "rules.md").read_text(), re.M))


def check_code_scanning(name, run):
    """What code scanning needs beyond the validator: help for every rule,
    a link to its section, a URI, a fingerprint and a full region for every
    result."""
    anchors = rule_anchors()
    for r in run["tool"]["driver"]["rules"]:
        check(r["help"]["text"] and r["help"]["markdown"] and r["helpUri"].endswith("rules.md#" + r["id"])
              and re.match(r"^[a-z]+:", r["helpUri"]) and r["id"] in anchors, f"{name}: help of {r['id']}", r)
    for res in run["results"]:
        loc = res["locations"][0]["physicalLocation"]
        check(loc["artifactLocation"]["uri"] and len(res["partialFingerprints"]) == 1, f"{name}: URI, fingerprint", res)
        g = loc["region"]
        check((g["endLine"], g.get("endColumn", 0)) > (g["startLine"], g.get("startColumn", 0)) or
              ("startColumn" not in g and g["startLine"] == g["endLine"] == 1), f"{name}: full region", res)
    check(run["columnKind"] == "utf16CodeUnits", f"{name}: columns", run)


def walk_fixture(tmp):
    """A folder with a link back to itself, for the runs that draw every rule."""
    d = Path(tmp, "walk")
    write(d / "page.json", json.dumps({"A": node("OpenURL")}, indent=1))
    (d / "again").symlink_to(d, target_is_directory=True)
    return d


def case_inventory_sarif():
    d = rules_fixture()
    rules, _ = list_rules()
    seen = set()
    with tempfile.TemporaryDirectory() as tmp:
        walk = walk_fixture(tmp)
        runs = {
            "examples": ([str(PAGES.relative_to(SOURCE))], 0),
            "every-rule-strict": (["--strict", "--pedantic", "--registered",
                                   str(d.relative_to(SOURCE) / "app-handlers.txt"), str(d.relative_to(SOURCE))], 1),
            # The silenced findings kept: white-space is silenced for the whole file.
            "every-rule-pedantic": (["--pedantic", "--sarif-suppressed", str(d.relative_to(SOURCE))], 1),
            "walk-and-where": (["--where", "OpenURL", "--sarif-root", str(tmp), "--sarif-category", "pages", str(walk)],
                               0),
        }
        for name, (args, code) in runs.items():
            res, log = sarif_of(*args, cwd=SOURCE)
            check(res.code == code, f"{name}: exit status", res)
            problems, shown_ = validate_sarif(res.out, tmp, name)
            check(problems == [], f"{name}: the validator finds nothing: {shown_}", log)
            check(log["version"] == "2.1.0" and len(log["runs"]) == 1, f"{name}: one run", log)
            run = log["runs"][0]
            check_code_scanning(name, run)
            driver = run["tool"]["driver"]
            check(driver["name"] == "vtnh" and [r["id"] for r in driver["rules"]] == rules, f"{name}: the rules", log)
            root = Path(tmp) if "--sarif-root" in args else SOURCE
            check(run["originalUriBaseIds"]["SRCROOT"]["uri"] == root.as_uri() + "/", f"{name}: base", log)
            uris = [a["location"]["uri"] for a in run["artifacts"]]
            check(all(a["location"]["uriBaseId"] == "SRCROOT" and not a["location"]["uri"].startswith("/")
                      for a in run["artifacts"]), f"{name}: artifacts relative to the root", log)
            check(run.get("automationDetails") == ({"id": "pages/"} if "--sarif-category" in args else None),
                  f"{name}: category", log)
            # Each result is a line of the text output, at the same place.
            text = vtnh("inventory", *args, cwd=SOURCE)
            lines = [l for l in text.err.splitlines() if not l.startswith("vtnh: ")]
            shown_lines = []
            for r in run["results"]:
                check(driver["rules"][r["ruleIndex"]]["id"] == r["ruleId"] and
                      ("suppressions" not in r or "--sarif-suppressed" in args), f"{name}: rule index, silenced", r)
                loc = r["locations"][0]["physicalLocation"]
                uri = uris[loc["artifactLocation"]["index"]]
                check(loc["artifactLocation"]["uri"] == uri, f"{name}: artifact index", r)
                seen.add(r["ruleId"])
                if r["ruleId"] == "where" or "suppressions" in r:
                    continue
                place = str(root / urllib.parse.unquote(uri)) if root != SOURCE else urllib.parse.unquote(uri)
                if "startColumn" in loc["region"]:
                    place += "".join(f":{loc['region'][k]}" for k in ("startLine", "startColumn"))
                # The message is a sentence: the text output's text and a period,
                # unless it ends in a question mark.
                msg = r["message"]["text"]
                check(msg.endswith((".", "?")), f"{name}: a sentence", r)
                shown_lines.append(f"{place}: {r['level']}: {msg.removesuffix('.')} [{r['ruleId']}]")
            check(shown_lines == lines, f"{name}: results as the text output shows them", (shown_lines, lines))
            failed = any(r["ruleId"] == "read-failure" for r in run["results"])
            inv = run["invocations"][0]
            check(inv["executionSuccessful"] is not failed and ("toolExecutionNotifications" in inv) is failed,
                  f"{name}: a failed template is a failed execution", inv)
        # scan-warning stands for a kind of warning of a newer library: the
        # shim case below draws it.
        check(seen == set(rules) - {"scan-warning"}, f"every rule drew a result: missing {set(rules) - seen}")
        # A file outside the root is an absolute file URI, one with odd
        # characters percent-encoded; standard input a file of the root.
        odd = write(Path(tmp, "a b%é.json"), '{"Type": "NativeHandler", "DefaultValue": ""}')
        res2, log = sarif_of(str(odd), "-", cwd=SOURCE, stdin="[]")
        run = log["runs"][0]
        check(run["artifacts"][0]["location"] == {"uri": Path(odd).as_uri()} and "%20" in Path(odd).as_uri(),
              "absolute URI", log)
        check(run["artifacts"][1]["location"] == {"uri": "%3Cstdin%3E", "uriBaseId": "SRCROOT"}
              and run["artifacts"][1]["description"]["text"], "standard input", log)
        check(run["results"][1]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] == "%3Cstdin%3E",
              "a result of standard input has its URI", log)
        problems, shown_ = validate_sarif(res2.out, tmp, "odd")
        check(problems == [], f"odd paths: the validator finds nothing: {shown_}", log)


def case_inventory_sarif_positions():
    """Columns in UTF-16 code units in SARIF (characters elsewhere), whole
    regions, and fingerprints that unrelated edits keep."""
    page = '{"Title": "\U0001F600 x", "A": {"Type": "NativeHandler", "DefaultValue": ""}}\n'
    with tempfile.TemporaryDirectory() as tmp:
        f = write(Path(tmp, "p.json"), page)
        res = vtnh("inventory", str(f))
        col = page.index('""') + 1
        check(res.err == f"{f}:1:{col}: warning: handler node's DefaultValue is empty, so it names no handler "
                         f"[empty-handler]\n", "text columns count characters", res)
        _, log = sarif_of(str(f), cwd=tmp)
        region = log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"]
        check(region == {"startLine": 1, "startColumn": col + 1, "endLine": 1, "endColumn": col + 3},
              "the astral character is two code units; the region spans the value", log)
        prints = [r["partialFingerprints"] for r in log["runs"][0]["results"]]
        write(f, "// a comment added above\n\n" + page.replace('"x"', '"changed"'))
        _, log2 = sarif_of(str(f), cwd=tmp)
        r2 = log2["runs"][0]["results"]
        check([r["partialFingerprints"] for r in r2] == prints and
              r2[0]["locations"][0]["physicalLocation"]["region"]["startLine"] == 3, "fingerprints kept", log2)
        # Two equal findings of one file are told apart.
        write(f, json.dumps({"A": node(""), "B": node("")}))
        _, log3 = sarif_of(str(f), cwd=tmp)
        check(len({json.dumps(r["partialFingerprints"]) for r in log3["runs"][0]["results"]}) == 2, "distinct", log3)
        # A silenced finding with its reason, only when asked for.
        write(f, '{"A": [\n// vtnh-disable-next-line empty-handler -- chosen by the app later\n'
                 '{"Type": "NativeHandler", "DefaultValue": ""}]}\n')
        _, log4 = sarif_of(str(f), cwd=tmp)
        check(log4["runs"][0]["results"] == [], "silenced findings left out", log4)
        _, log5 = sarif_of("--sarif-suppressed", str(f), cwd=tmp)
        check(log5["runs"][0]["results"][0]["suppressions"] ==
              [{"kind": "inSource", "justification": "chosen by the app later"}], "kept with the reason", log5)


def case_sarif_validator_pinned():
    """The validator comes from npm at the version the lock file pins, and
    the lock file names no registry."""
    d = SOURCE / "tests" / "sarif"
    package = json.loads((d / "package.json").read_text())
    lock_text = (d / "package-lock.json").read_text()
    lock = json.loads(lock_text)
    pinned = package["devDependencies"]["@microsoft/sarif-multitool"]
    check(re.fullmatch(r"\d+\.\d+\.\d+", pinned), f"an exact version: {pinned}")
    check(lock["packages"]["node_modules/@microsoft/sarif-multitool"]["version"] == pinned, "locked at it")
    check(all("integrity" in v for k, v in lock["packages"].items() if k), "every package with its hash")
    check("resolved" not in lock_text and "://" not in lock_text, "no registry address in the lock file")
    check("omit-lockfile-registry-resolved=true" in (d / ".npmrc").read_text(), "npm keeps it so")
    proc = subprocess.run([ARGS.sarif_multitool, "--version"], capture_output=True, text=True, timeout=120,
                          env={**os.environ, "DOTNET_SYSTEM_GLOBALIZATION_INVARIANT": "1"})
    out = proc.stdout + proc.stderr
    check(pinned in out, f"the installed validator is the pinned one: {out!r}")


def case_inventory_quiet():
    res = vtnh("inventory", "--quiet", "--strict", str(PAGES))
    expect(res, 1, out=r"^$", err=r"\[unknown-handler\]\n.*\[empty-handler\]\nvtnh: --strict: 1 required name")
    res = vtnh("inventory", "-q", str(PAGES))
    expect(res, 0, out=r"^$", err=r"^\S+newserver\.json:\d+:\d+: warning: .*\[empty-handler\]\n$")
    # --where and the documents are what was asked for: --quiet keeps them.
    expect(vtnh("inventory", "--quiet", "--where", "NewServer", str(PAGES)), 0, out=r"^\S+/network\.json:9:18: NewServer\n$")
    json.loads(vtnh("inventory", "--quiet", "--json", str(PAGES)).out)
    # One output format at a time.
    expect(vtnh("inventory", "--json", "--format", "sarif", str(PAGES)), 2, err=r"excludes")
    expect(vtnh("inventory", "--format", "xml", str(PAGES)), 2, err=r"--format")


def case_inventory_nul_first_placed():
    # A name that starts with an escaped NUL draws the library's warning
    # like one with a NUL inside, at its place.
    with tempfile.TemporaryDirectory() as tmp:
        f = write(Path(tmp, "p.json"), '[\n  {"Type": "NativeHandler", "DefaultValue": "\\u0000x"},\n'
                                       '  {"Type": "NativeHandler", "DefaultValue": "\\u0000"},\n'
                                       '  {"Type": "NativeHandler", "DefaultValue": []}\n]\n')
        res = vtnh("inventory", str(f))
        expect(res, 0)
        check(res.err.splitlines() == [
            f"{f}:1:1: warning: scan: template root is not an object (legacy cannot load it) [root-not-object]",
            f"{f}:2:45: warning: scan: handler name with embedded NUL ignored [embedded-nul]",
            f"{f}:3:45: warning: scan: handler name with embedded NUL ignored [embedded-nul]",
            f"{f}:4:45: warning: scan: DefaultValue is an object/array (legacy throws) [container-name]"],
              "every warning at its place", res)
        doc = json.loads(vtnh("inventory", "--json", str(f)).out)
        check([(w["line"], w["column"]) for w in doc["templates"][0]["warnings"]] == [(1, 1), (2, 45), (3, 45), (4, 45)],
              "places in JSON", doc)


def case_inventory_warning_cap():
    # The library's list keeps 256 warnings: a template that draws exactly
    # 256 lost none, one that draws 257 lost one from the list, and every
    # warning is reported all the same. (warnings drawn, dropped)
    cases = [(255, False), (256, False), (257, True)]
    with tempfile.TemporaryDirectory() as tmp:
        for n, dropped in cases:
            f = write(Path(tmp, "p.json"), json.dumps({"Items": [{"Type": "NativeHandler", "DefaultValue": []}] * n}))
            res = vtnh("inventory", str(f))
            expect(res, 0)
            lines = res.err.splitlines()
            check(len([l for l in lines if l.endswith("[container-name]")]) == n, f"{n}: every one", res)
            check(("list keeps 256; all" in res.err) == dropped, f"{n} warnings: dropped said only when so", res)
            doc = json.loads(vtnh("inventory", "--json", str(f)).out)
            t = doc["templates"][0]
            check(t["warnings_dropped"] is dropped and len(t["warnings"]) == n, f"{n} warnings in JSON", doc)
            # SARIF: every result, and a warning notification of what the
            # library's list dropped, the execution marked unsuccessful.
            run = json.loads(vtnh("inventory", "--format", "sarif", str(f)).out)["runs"][0]
            inv = run["invocations"][0]
            check(len(run["results"]) == n and inv["executionSuccessful"] is not dropped and
                  [x["level"] for x in inv.get("toolExecutionNotifications", [])] == (["warning"] if dropped else []),
                  f"{n} warnings in SARIF", inv)


# ---- run ------------------------------------------------------------------

def summary_of(res):
    docs = res.json_docs()
    check(len(docs) >= 1, "a summary document", res)
    return docs[0]


def case_run_save_new_server():
    res = vtnh("run", "SaveNewServer", "--arg", "ID=7f7c", "--arg", "RuntimeType=MEDIASERVERSETTINGS",
               "--translations", str(EXAMPLES / "translations.json"))
    expect(res, 0, err=r"^$")
    s = summary_of(res)
    check(len(res.json_docs()) == 1, "no item document without --item", res)
    check((s["code"], s["status"], s["ok"], s["dismiss"]) == (0, "OK", True, True), "outcome", res)
    check((s["message_key"], s["message"]) == ("VANTAROX_Code_SaveCompleted", "The server connection was saved."),
          "message translated by the translations file", res)
    check(s["item"] == node("NetworkPageReload"), "result item", res)
    check(s["runtime_settings"] == {"ID": "7f7c", "RuntimeType": "MEDIASERVERSETTINGS"}, "settings", res)
    # Without translations the library's own text; --pretty prints the same
    # document indented.
    pretty = vtnh("run", "SaveNewServer", "--arg", "ID=7f7c", "--arg", "RuntimeType=MEDIASERVERSETTINGS",
                  "--pretty")
    expect(pretty, 0, out=r'^\{\n  "handler": "SaveNewServer",\n')
    p = json.loads(pretty.out)
    check(p["message"] == "Save completed." and {**p, "message": s["message"]} == s, "pretty document", pretty)

    res = vtnh("run", "SaveNewServer", "--translations", str(EXAMPLES / "translations.json"))
    expect(res, 1, err=r"^alert: Test the connection before you save it\.\n"
                       r"vtnh: SaveNewServer: ERR_HANDLER_FAILED \(-3\): "
                       r"SaveNewServer: no ID \(the connection was never tested\)\n$")
    s = summary_of(res)
    check(s["code"] == -3 and s["alerts"] == ["Test the connection before you save it."], "failed save", res)


def validate(*extra):
    return vtnh("run", "ValidateMediaServerSettings", "--args", str(EXAMPLES / "mediaserver-settings.json"),
                "--translations", str(EXAMPLES / "translations.json"), *extra)


def case_run_validation_accepted():
    res = validate("--validation-response", str(EXAMPLES / "validation" / "accept.json"), "--context", "UserID=anna")
    expect(res, 0)
    lines = res.err.splitlines()
    check(len(lines) == 4 and lines[0] == "busy: on" and lines[2] == "alert: The server accepted these settings."
          and lines[3] == "busy: off", "indicator, request and alert as they happen", res)
    m = re.fullmatch(r"validation request to mediaserver: (.*)", lines[1])
    check(m, "the request is shown", res)
    request = json.loads(m.group(1))
    settings = json.loads((EXAMPLES / "mediaserver-settings.json").read_text())
    check(request == {"IsOK": False, "Message": None,
                      "RuntimeSettings": {**settings, "UserID": "anna", "ProfileID": "0"}}, "request", res)
    s = summary_of(res)
    answer = json.loads((EXAMPLES / "validation" / "accept.json").read_text())
    rs = dict(s["runtime_settings"])
    minted = rs.pop("ID")
    check(UUID4.match(minted), "a random version-4 UUID minted as ID", res)
    check(rs == {**settings, "UserID": "anna", "ProfileID": "0", **answer["RuntimeSettings"],
                 "RuntimeType": "MEDIASERVERSETTINGS"}, "settings merged from the answer", res)
    check(s["alerts"] == ["The server accepted these settings."], "alerts", res)
    # Every run mints a fresh identifier.
    again = summary_of(validate("--validation-response", str(EXAMPLES / "validation" / "accept.json")))
    check(UUID4.match(again["runtime_settings"]["ID"]) and again["runtime_settings"]["ID"] != minted,
          "a fresh UUID on every run", res)


def case_run_validation_refused_and_missing():
    res = validate("--validation-response", str(EXAMPLES / "validation" / "refuse.json"))
    expect(res, 1, err=r"alert: No media server answered at this address\.\nbusy: off\n"
                       r"vtnh: ValidateMediaServerSettings: ERR_HANDLER_FAILED \(-3\): "
                       r"MEDIASERVERSETTINGS: validation refused\n$")
    s = summary_of(res)
    check(s["log"] == [{"key": "VANTAROX_Code_ServerUnreachable",
                        "text": "No media server answered at this address."}], "refusal logged", res)
    # Without --validation-response no validation callback is installed.
    res = validate()
    expect(res, 1, err=r"^busy: on\nbusy: off\nvtnh: ValidateMediaServerSettings: ERR_NO_CALLBACK \(-4\): "
                       r"no validation callback installed")
    with tempfile.TemporaryDirectory() as tmp:
        # An empty answer is no answer.
        res = validate("--validation-response", str(write(Path(tmp, "empty.json"), "")))
        expect(res, 1, err=r"alert: The validation service could not be reached\.\n.*"
                           r"MEDIASERVERSETTINGS: validation service returned nothing")
        # An answer larger than the first buffer the library offers.
        big = {"IsOK": True, "RuntimeSettings": {"Blob": "x" * 200000}}
        res = validate("--validation-response", str(write(Path(tmp, "big.json"), json.dumps(big))))
        expect(res, 0)
        check(summary_of(res)["runtime_settings"]["Blob"] == "x" * 200000, "large answer merged", res)


def case_run_no_uuid():
    accept = str(EXAMPLES / "validation" / "accept.json")
    res = validate("--validation-response", accept, "--no-uuid")
    expect(res, 1, err=r"ERR_NO_CALLBACK \(-4\): mint_id: no uuid callback installed")
    check("alert:" not in res.err, "no Success alert without an ID", res)
    res = validate("--validation-response", accept, "--no-uuid", "--arg", "ID=host-id")
    expect(res, 0)
    check(summary_of(res)["runtime_settings"]["ID"] == "host-id", "the host's ID is kept", res)


def case_run_validation_delay():
    # The callback defers and a timer thread answers: the run ends as when
    # answered at once, message for message, with one more line saying so.
    for answer, code in (("accept.json", 0), ("refuse.json", 1)):
        args = ("--validation-response", str(EXAMPLES / "validation" / answer), "--arg", "ID=host-id")
        now, later = validate(*args), validate(*args, "--validation-delay", "30")
        expect(later, code)
        check(summary_of(later) == summary_of(now), "the same summary", later)
        lines = later.err.splitlines()
        check(len(lines) > 2 and re.fullmatch(r"validation: answering in 30 ms \(token \d+\)", lines[2]),
              "the deferral is shown after the request", later)
        check(lines[:2] + lines[3:] == now.err.splitlines(), "the same messages", later)
    res = validate("--validation-delay", "30")
    expect(res, 2, err=r"--validation-delay requires --validation-response")
    res = validate("--validation-response", str(EXAMPLES / "validation" / "accept.json"),
                   "--validation-delay", "-1")
    expect(res, 2)


def case_run_item_and_context():
    item = EXAMPLES / "version-item.json"
    res = vtnh("run", "StringReplacement_Version", "--context", "AppVersion=2.4.1", "--item", str(item))
    expect(res, 0)
    summary, edited = res.json_docs()
    check(summary["code"] == 0 and summary["item"] is None, "summary", res)
    check(edited == {**json.loads(item.read_text()), "Key": "v2.4.1", "DisplayName": "v2.4.1"}, "edited item", res)
    # An item given as JSON text, and a second context value.
    res = vtnh("run", "StringReplacement_Version", "--context", "AppVersion=2.4.1", "--context", "Platform=UWP",
               "--item", '{"Key":"old"}', "--pretty")
    expect(res, 0, out=r'\n\{\n  "Key": "2.4.1",\n  "DisplayName": "2.4.1"\n\}\n$')
    res = vtnh("run", "StringReplacement_Version", "--item", str(item))
    expect(res, 1, err=r"ERR_NO_CALLBACK \(-4\): StringReplacement_Version: context AppVersion not set")
    check(res.json_docs()[1] == json.loads(item.read_text()), "the unedited item is printed too", res)

    page = PAGES / "newserver.json"
    res = vtnh("run", "NewServer", "--context-file", f"NewServerTemplate={page}")
    expect(res, 0)
    check(summary_of(res)["new_page"] == json.loads(page.read_text()), "new page from the context file", res)
    expect(vtnh("run", "NewServer"), 1, err=r"ERR_NO_CALLBACK \(-4\): NewServer: context NewServerTemplate")


def case_run_argument_sources():
    with tempfile.TemporaryDirectory() as tmp:
        a = write(Path(tmp, "a.json"), '{"ID": "from-file", "URL": "http://x", "Port": 8096, "Null": null}')
        res = vtnh("run", "EnterEditMode", "--args", str(a), "--args", "-", "--arg", "URL=http://y",
                   "--arg", "Eq=a=b", "--arg", "Empty=", stdin='{"Extra": true}')
        expect(res, 0)
        check(summary_of(res)["runtime_settings"] == {"ID": "from-file", "URL": "http://y", "Port": "8096",
                                                      "Null": None, "Extra": "true", "Eq": "a=b", "Empty": ""},
              "--args files in order, then --arg values", res)


def case_run_bad_inputs():
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        notjson = write(t / "notjson.json", "{oops")
        array = write(t / "array.json", '["a"]')
        numbers = write(t / "numbers.json", '{"Success": 1}')
        nul = write(t / "nul.json", b'{"a":"b"}\0')
        missing = t / "missing.json"
        cases = [
            (["--arg", "ID"], 2, r"--arg: expected KEY=VALUE, got 'ID'"),
            (["--arg", "=v"], 2, r"--arg: expected KEY=VALUE, got '=v'"),
            (["--context", "AppVersion"], 2, r"--context: expected KEY=VALUE, got 'AppVersion'"),
            (["--context-file", str(notjson)], 2, r"--context-file: expected KEY=FILE"),
            (["--context-file", f"T={missing}"], 1, rf"--context-file T={missing}: No such file or directory"),
            (["--translations", str(notjson)], 1, rf"--translations {notjson}: invalid JSON at byte 1: "),
            (["--translations", str(array)], 1, rf"--translations {array}: not a JSON object"),
            (["--translations", str(numbers)], 1, rf"--translations {numbers}: the text of \"Success\" is not a "
                                                  r"string"),
            (["--translations", str(missing)], 1, rf"--translations {missing}: No such file or directory"),
            (["--translations", tmp], 1, rf"--translations {tmp}: is a directory"),
            (["--args", str(notjson)], 1, rf"--args {notjson}: arg_set_json: invalid JSON at byte 1: "),
            (["--args", str(array)], 1, rf"--args {array}: settings: not a JSON object"),
            (["--args", str(nul)], 1, rf"--args {nul}: holds a NUL byte at offset 9"),
            (["--item", str(notjson)], 1, rf"--item {notjson}: "),
            (["--item", "{not json"], 1, r"--item \{not json: "),
            (["--item", str(missing)], 1, rf"--item {missing}: neither a file \(No such file or directory\) nor a "
                                          r"JSON object text"),
            (["--item", "[1]"], 1, r"--item \[1\]: neither a file \(No such file or directory\) nor a JSON object"),
            (["--item", tmp], 1, rf"--item {tmp}: is a directory"),
            (["--item", str(array)], 1, rf"--item {array}: arg_set_item: not a JSON object"),
            (["--validation-response", str(missing)], 1, rf"--validation-response {missing}: No such file"),
            (["--args", "-", "--item", "-"], 2, r"cannot both read standard input"),
            (["--bogus"], 2, r"--bogus"),
        ]
        for extra, code, err in cases:
            res = vtnh("run", "EnterEditMode", "--arg", "ID=1", *extra, stdin="")
            expect(res, code, out=r"^$", err=err)
        expect(vtnh("run"), 2, err=r"HANDLER is required")
        # A handler nobody registered still runs as an invocation.
        res = vtnh("run", "NoSuchHandler", "--arg", "ID=1")
        expect(res, 1, err=r'ERR_NOT_REGISTERED \(-1\): no handler registered as "NoSuchHandler"')
        check(summary_of(res)["runtime_settings"] == {"ID": "1"}, "summary of an unregistered run", res)


def case_run_summary_part_not_utf8():
    """Arguments that are not UTF-8: the summary is printed as the library
    writes it, each invalid sequence as U+FFFD, and the run is judged by the
    handler's status alone."""
    with tempfile.TemporaryDirectory() as tmp:
        bad_args = write(Path(tmp, "bad.json"), b'{"ID": "1", "Name": "\xff"}')
        cases = [
            # (arguments, the runtime settings the summary shows)
            (["--arg", "X=\udcff"], {"ID": "1", "X": "\ufffd"}),
            (["--arg", "\udcff=1"], {"ID": "1", "\ufffd": "1"}),
            (["--args", str(bad_args)], {"ID": "1", "Name": "\ufffd"}),
        ]
        for extra, settings in cases:
            res = vtnh("run", "EnterEditMode", "--arg", "ID=1", *extra)
            s = summary_of(res)
            check(s["code"] == 0 and res.code == 0 and "summary" not in res.err, "the summary is printed", res)
            check(s["runtime_settings"] == settings, "the settings as the library writes them", res)
        res = vtnh("run", "EnterEditMode", "--arg", "ID=1", "--arg", "X=\u00e9")
        expect(res, 0, err=r"^$")
        check(summary_of(res)["runtime_settings"] == {"ID": "1", "X": "\u00e9"}, "UTF-8 unchanged", res)


def shim_env(*failing):
    check(ARGS.shim and Path(ARGS.shim).exists(), f"the shim is built: {ARGS.shim}")
    # The sanitizers' runtime, when there is one, comes first anyway: it is
    # linked into the program.
    return {"LD_PRELOAD": ARGS.shim, "VTNH_CLI_FAIL": ",".join(failing),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}


def case_shim_inventory_lists_fail():
    """A list the library cannot build is a failure of the run, never "nothing
    missing"."""
    page = str(PAGES / "network.json")
    plain = vtnh("inventory", "--json", page)
    expect(plain, 0)
    check(json.loads(plain.out)["summary"]["missing"] > 0, "the page has missing names")
    # (failing function, message, summary counts that are unknown)
    cases = [
        ("vtnh_missing_count", "cannot list the missing handler names", ["missing"]),
        ("vtnh_required_count", "cannot list the required handler names", ["distinct_names", "unknown"]),
        ("vtnh_required_entry", "cannot list the required handler names", ["distinct_names", "unknown"]),
    ]
    for fn, message, unknown in cases:
        env = shim_env(fn)
        res = vtnh("inventory", page, env=env)
        expect(res, 1, err=rf"^vtnh: {message}: \S")
        check(re.search(r"\? missing" if "missing" in unknown else r"\? distinct names, \d+ missing, \? unknown",
                        res.out), f"{fn}: the count is not given as 0", res)
        res = vtnh("inventory", "--json", page, env=env)
        expect(res, 1)
        summary = json.loads(res.out)["summary"]
        check(all(summary[k] is None for k in unknown), f"{fn}: null counts in JSON", res)
        res = vtnh("inventory", "--format", "sarif", page, env=env)
        expect(res, 1)
        inv = json.loads(res.out)["runs"][0]["invocations"][0]
        check(inv["executionSuccessful"] is False and
              inv["toolExecutionNotifications"][0]["message"]["text"].startswith(message), f"{fn}: SARIF", res)
        expect(vtnh("inventory", "--strict", "--quiet", page, env=env), 1)
    # The shim changes nothing it is not asked to.
    expect(vtnh("inventory", page, env=shim_env()), 0)


def case_shim_inventory_unknown_site_kind():
    """A warning of a kind the program does not know keeps its place and
    text, under scan-warning."""
    f = rules_fixture() / "root-array.json"
    res = vtnh("inventory", str(f), env=shim_env("site_kind"))
    expect(res, 0, err=rf"^{re.escape(str(f))}:1:1: warning: scan: template root is not an object \(legacy cannot load "
                       r"it\) \[scan-warning\]\n$")


def case_shim_run_summary_null():
    res = vtnh("run", "CancelNewServer", env=shim_env("vtnh_result_json"))
    expect(res, 1, out=r"^$", err=r"^vtnh: the summary could not be written(: .*)?\n$")
    expect(vtnh("run", "CancelNewServer", env=shim_env()), 0, out=r'"go_back":true')


# ---- known, version, help, install ----------------------------------------

def case_known_catalogue():
    res = vtnh("known")
    expect(res, 0)
    rows = [line.split() for line in res.out.splitlines()]
    names = [r[0] for r in rows]
    check(len(rows) == 130 and names[0] == "AIChatGPT" and names[-1] == "WebTransfer", "130 rows", res)
    check([n.encode() for n in names] == sorted(n.encode() for n in set(names)), "byte order, no repeats", res)
    check({r[1] for r in rows} == {"builtin", "connection", "service", "shell"}, "four kinds", res)
    res = vtnh("known", "--kind", "builtin")
    expect(res, 0)
    check([line.split() for line in res.out.splitlines()] == [r for r in rows if r[1] == "builtin"]
          and len(res.out.splitlines()) == 9, "the nine built-ins", res)
    expect(vtnh("known", "--kind", "Builtin"), 2, err=r"--kind: Builtin not in")


def project_version():
    """The version the build states in the generated header."""
    header = Path(ARGS.build, "include", "vtnh_version.h").read_text(encoding="utf-8")
    m = re.search(r'^#define VTNH_VERSION_STRING "([0-9]+\.[0-9]+\.[0-9]+)"$', header, re.M)
    check(m is not None, "the build's vtnh_version.h states the version", header)
    return m.group(1)


def case_version_and_help():
    expect(vtnh("--version"), 0, out="^vtnh " + re.escape(project_version()) + r"\n$")
    expect(vtnh("--help"), 0, out=r"inventory.*run.*known")
    for sub in ("inventory", "run", "known"):
        expect(vtnh(sub, "--help"), 0, out=r"Usage: .*" + sub)
    expect(vtnh(), 2, err=r"A subcommand is required")


def case_installed_program():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", tmp], check=True,
                       capture_output=True, timeout=120)
        program = Path(tmp, "bin", "vtnh")
        check(program.is_file(), "vtnh is installed into bin/")
        # The installed program finds the installed library by itself.
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        proc = subprocess.run([str(program), "run", "CancelNewServer"], capture_output=True, text=True,
                              env=env, timeout=60)
        check(proc.returncode == 0 and json.loads(proc.stdout)["go_back"] is True,
              f"installed program runs: {proc.returncode} {proc.stdout!r} {proc.stderr!r}")


def main():
    global VTNH, SOURCE, ARGS, EXAMPLES, PAGES
    cases = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--vtnh")
    parser.add_argument("--source")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--build")
    parser.add_argument("--sarif-multitool")
    parser.add_argument("--shim")
    parser.add_argument("case", nargs="?")
    ARGS = parser.parse_args()
    if ARGS.list:
        print(";".join(cases), end="")
        return 0
    VTNH = ARGS.vtnh
    SOURCE = Path(ARGS.source)
    EXAMPLES = SOURCE / "examples"
    PAGES = EXAMPLES / "pages"
    try:
        cases[ARGS.case]()
    except AssertionError as e:
        print(f"FAILED {ARGS.case}: {e}", file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    print(f"ok {ARGS.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

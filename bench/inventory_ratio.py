#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The time of `vtnh inventory` on a tree of templates against a plain
parse of the same files (Python's json.loads, comments being none), run in
turn in one process so that the machine's load weighs on both alike.

Usage: inventory_ratio.py VTNH TEMPLATE_TREE [ROUNDS] [OPTIONS...]
TEMPLATE_TREE is bench's template_tree program; the tree is made in a
temporary folder.
"""
import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def main():
    vtnh, tree_gen = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    options = sys.argv[4:]
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tree_gen, tmp], check=True)
        files = sorted(Path(tmp).rglob("*.json"))
        size = sum(f.stat().st_size for f in files)
        tool, plain = [], []
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run([vtnh, "inventory", "--quiet", *options, tmp], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            tool.append(time.perf_counter() - start)
            start = time.perf_counter()
            for f in files:
                json.loads(f.read_bytes())
            plain.append(time.perf_counter() - start)
        # Each round's ratio pairs two runs made one after the other.
        ratios = sorted(t / p for t, p in zip(tool, plain))
        t, p = sorted(tool)[rounds // 2], sorted(plain)[rounds // 2]
        print(f"{len(files)} files, {size / 1e6:.1f} MB: vtnh inventory {t * 1e3:.0f} ms, "
              f"json.loads {p * 1e3:.0f} ms (medians), ratio {ratios[rounds // 2]:.2f} "
              f"(median of {rounds} rounds, {ratios[0]:.2f} to {ratios[-1]:.2f})")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the allocation-failure sweep failed every allocation call of
the library's own code.

Usage: sites.py LIBRARY SITES_DIR [OBJDUMP [ADDR2LINE]]

LIBRARY is the built libvtnh.so; SITES_DIR holds one file per sweep scenario,
each line "object 0xOFFSET": the return address of an allocation call that a
run of the sweep made fail. The allocation calls of the library are found by
disassembling it (objdump): every call of malloc, calloc or realloc through
the PLT; the return address of a call is the address of the instruction after
it. A tail call (a jump to the allocator) has no return address in the
library and is reported as an error, since the sweep cannot attribute it.
OBJDUMP and ADDR2LINE (default objdump and addr2line) are the binutils of the
library's target: x86 (call, jmp) and ARM (bl, blx; b) are understood. On
32-bit ARM a return address into Thumb code has its lowest bit set, which is
not part of the instruction's address.
"""
import os
import re
import subprocess
import sys

ALLOCATORS = ("malloc", "calloc", "realloc")
CALLS = ("bl", "blx")
JUMPS = ("jmp", "b", "b.w", "b.n", "bx")
OBJDUMP, ADDR2LINE = "objdump", "addr2line"


def call_sites(lib):
    out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", lib], check=True,
                         capture_output=True, text=True).stdout
    insn = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
    lines = [m for m in map(insn.match, out.splitlines()) if m]
    calls, tails = {}, []
    for i, m in enumerate(lines):
        op, rest = m.group(2), m.group(3)
        # Thumb code reaches a PLT entry through a __name_from_thumb stub.
        target = re.search(r"<(?:__)?(\w+?)(?:@plt|_from_thumb)>", rest)
        if not target or target.group(1) not in ALLOCATORS:
            continue
        if op.startswith("call") or op in CALLS:
            ret = int(lines[i + 1].group(1), 16)
            calls[ret] = (int(m.group(1), 16), target.group(1))
        elif op in JUMPS or op.startswith("jmp"):
            tails.append((int(m.group(1), 16), target.group(1)))
    return calls, tails


def where(lib, addr):
    out = subprocess.run([ADDR2LINE, "-f", "-i", "-C", "-e", lib, hex(addr)],
                         capture_output=True, text=True).stdout.split("\n")
    # The innermost frame first: the function, then its file and line.
    func, loc = (out + ["?", "?"])[:2]
    return "%s (%s)" % (func, os.path.relpath(loc) if loc.startswith("/") else loc)


def main():
    global OBJDUMP, ADDR2LINE
    lib, sites_dir = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        OBJDUMP = sys.argv[3]
    if len(sys.argv) > 4:
        ADDR2LINE = sys.argv[4]
    with open(lib, "rb") as f:
        head = f.read(20)
    # ELFCLASS32 and EM_ARM (40): return addresses may carry the Thumb bit.
    thumb_bit = 1 if head[4] == 1 and int.from_bytes(head[18:20], "little") == 40 else 0
    calls, tails = call_sites(lib)
    failed = set()
    files = sorted(os.listdir(sites_dir)) if os.path.isdir(sites_dir) else []
    for name in files:
        with open(os.path.join(sites_dir, name)) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[0].startswith("libvtnh.so"):
                    failed.add(int(parts[1], 16) & ~thumb_bit)
    if not files:
        print("alloc_sites: no sweep results in %s" % sites_dir)
        return 1
    missing = sorted(r for r in calls if r not in failed)
    for ret, (at, fn) in sorted(calls.items()):
        mark = "failed" if ret in failed else "NEVER FAILED"
        print("%-12s %-7s at 0x%05x in %s" % (mark, fn, at, where(lib, at)))
    for at, fn in tails:
        print("TAIL CALL    %-7s at 0x%05x in %s" % (fn, at, where(lib, at)))
    print("alloc_sites: %d of %d allocation calls of the library failed by the sweep "
          "(%d scenario files)" % (len(calls) - len(missing), len(calls), len(files)))
    return 1 if missing or tails else 0


if __name__ == "__main__":
    sys.exit(main())

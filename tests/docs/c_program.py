#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds a C program of the documentation against the built library and
runs it: the options and the steps the documentation checks share."""

import subprocess
from pathlib import Path


def add_arguments(ap):
    """The options that say how to build and run a program."""
    ap.add_argument("--cc", required=True)
    ap.add_argument("--include", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--extra", action="append", default=[])
    # A word of the command that runs the program (an emulator and its
    # options, for a compiler of another machine's programs), one per use.
    ap.add_argument("--run", action="append", default=[])


def build_and_run(args, source, tmp, name, capture=False):
    """Compiles source in the folder tmp as C11 with warnings as errors,
    links it with the library and runs it; the finished process."""
    src = Path(tmp, name + ".c")
    src.write_text(source)
    exe = Path(tmp, name)
    lib = Path(args.lib)
    subprocess.run([args.cc, "-std=c11", "-D_POSIX_C_SOURCE=200809L", "-Wall", "-Wextra",
                    "-Werror", "-I", args.include, "-o", str(exe), str(src), str(lib),
                    *args.extra, f"-Wl,-rpath,{lib.parent}"], check=True)
    return subprocess.run([*args.run, str(exe)], capture_output=capture, text=capture)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the per-operation benchmarks of two or more builds of vtnh_bench in
turn and prints each operation's median time per build with its spread,
and the ratio of every build to the first.

Usage: compare_builds.py [--runs N] [--filter REGEX] NAME=VTNH_BENCH [NAME=VTNH_BENCH ...]

Each NAME=VTNH_BENCH is a build of vtnh_bench from the same benchmark
sources (for example one before and one after a change). The builds run
one process at a time in turn (A, B, A, B, ...), N processes each, so that
load from elsewhere on the machine falls on all of them alike. A process
reports the median of its five repetitions of each operation; the table
gives the median of those over the processes with the lowest and highest
in parentheses, and the ratio to the first build from the processes run
side by side (process k of one build against process k of the first). The
load average is read before every process and reported.
"""
import alternating
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def one_run(binary, flt, out):
    data = alternating.benchmark_json(binary, flt, out)
    got = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred") or b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        for part in ("/repeats:5", "/manual_time", "/iterations:40"):
            name = name.replace(part, "")
        got[name] = b["real_time"] * UNIT_NS[b.get("time_unit", "ns")]
    return got


def text(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.1f ns" % ns


def spread(values, fmt):
    return "%s (%s-%s)" % (fmt(statistics.median(values)), fmt(min(values)), fmt(max(values)))


def main():
    args = alternating.arguments("round_trip|settings_merge|arg_set_4096th|lists_10000")
    builds, results = alternating.run_in_turn(args, one_run)
    first = builds[0][0]
    ops = list(results[first][0].keys())
    print("%-48s %-8s %-34s %s" % ("operation", "build", "median (lowest-highest)",
                                    "ratio to %s" % first))
    for op in ops:
        for name, _ in builds:
            runs = [r[op] for r in results[name] if op in r]
            if not runs:
                continue
            ratio = ""
            if name != first:
                pairs = [(r[op], b[op]) for r, b in zip(results[name], results[first])
                         if op in r and op in b]
                ratio = spread([a / b for a, b in pairs], lambda x: "%.3f" % x)
            print("%-48s %-8s %-34s %s" % (op, name, spread(runs, text), ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())

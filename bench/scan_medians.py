#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the scan-against-reader benchmark in several processes and prints
the median ratio of each template with its spread.

Usage: scan_medians.py [--runs N] [--filter REGEX] NAME=VTNH_BENCH [NAME=VTNH_BENCH ...]

Each NAME=VTNH_BENCH is a build of vtnh_bench (for example one before and
one after a change). The builds run in turn, one process at a time (A, B,
A, B, ...), N processes each, so that load from elsewhere on the machine
falls on all of them alike. Inside a process the reader and the scan
already alternate batch by batch (see BM_ScanVsRead). The load average is
read before every process and reported.
"""
import alternating
import statistics
import sys


def one_run(binary, flt, out):
    data = alternating.benchmark_json(binary, flt, out)
    got = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        label = b["name"].split("scan_vs_read/", 1)[-1].split("/min_time")[0]
        got[label] = {k: b[k] for k in ("scan/read", "cold/read", "read_MB/s", "scan_MB/s")
                      if k in b}
    return got


def spread(values):
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


def main():
    args = alternating.arguments("scan_vs_read")
    builds, results = alternating.run_in_turn(args, one_run)
    labels = list(results[builds[0][0]][0].keys())
    print("%-16s %-8s %-22s %-22s %10s %10s" % ("template", "build", "scan/read",
                                                 "cold/read", "read MB/s", "scan MB/s"))
    for label in labels:
        for name, _ in builds:
            runs = [r[label] for r in results[name] if label in r]
            if not runs:
                continue
            print("%-16s %-8s %-22s %-22s %10.1f %10.1f" % (
                label, name, spread([r["scan/read"] for r in runs]),
                spread([r["cold/read"] for r in runs]),
                statistics.median(r["read_MB/s"] for r in runs),
                statistics.median(r["scan_MB/s"] for r in runs)))
        if len(builds) == 2:
            a = statistics.median(r[label]["scan/read"] for r in results[builds[0][0]])
            b = statistics.median(r[label]["scan/read"] for r in results[builds[1][0]])
            print("%-16s %-8s %.3f" % ("", "%s/%s" % (builds[1][0], builds[0][0]), b / a))
    return 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: MIT
"""The part both build comparisons share: the command line of
NAME=VTNH_BENCH builds, and running them one process at a time in turn
(A, B, A, B, ...) so that load from elsewhere on the machine falls on all
of them alike, with the load average read before every process."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def arguments(default_filter):
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--filter", default=default_filter)
    ap.add_argument("builds", nargs="+")
    return ap.parse_args()


def benchmark_json(binary, flt, out):
    """Runs one vtnh_bench process on the benchmarks flt selects and returns
    its JSON report."""
    subprocess.run([binary, "--no-peak-rss", "--benchmark_filter=" + flt,
                    "--benchmark_out=" + out, "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        return json.load(f)


def run_in_turn(args, one_run):
    """Calls one_run(binary, filter, output_path) for each build in turn,
    args.runs times; returns the builds as [name, binary] pairs and each
    build's list of results, after printing the load average seen."""
    builds = [b.split("=", 1) for b in args.builds]
    results = {name: [] for name, _ in builds}
    loads = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run.json")
        for run in range(args.runs):
            for name, binary in builds:
                with open("/proc/loadavg") as f:
                    loads.append(float(f.read().split()[0]))
                results[name].append(one_run(binary, args.filter, out))
                print("run %d %s done (load %.1f)" % (run + 1, name, loads[-1]),
                      file=sys.stderr)
    print("load average before each process: median %.1f, %.1f-%.1f (%d cores)"
          % (statistics.median(loads), min(loads), max(loads), os.cpu_count()))
    return builds, results

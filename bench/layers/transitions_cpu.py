#!/usr/bin/env python3
"""Processor time a step of every transition effect at 1920x1080, for one
build or two builds side by side (bench_transitions's cpu_ms: the thread's
processor time, which what else runs on the machine touches far less than
the wall clock).

    transitions_cpu.py BENCH [BENCH_AFTER] [--rounds N] [--cpu CORE]
                       [--filter REGEX] [--emulator CMD]

The builds run in turn, round after round, each pinned to one core; each
effect's figure is the median of the rounds. The load average before and
after the run is printed with the table (markdown)."""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(bench, core, flt, emulator):
    cmd = (emulator.split() if emulator else []) + [
        bench, "--benchmark_filter=" + flt, "--benchmark_format=json"]
    if core is not None:
        cmd = ["taskset", "-c", str(core)] + cmd
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        rows[label(b["name"])] = (b["cpu_ms"], int(b["steps"]))
    return rows


def label(name):
    """An effect of the 1920x1080 runs by its name alone; any other run
    (Effect640/WATER1) keeps its family, so that a filter matching both
    sizes gives two rows rather than one size's figures under the other's
    name."""
    parts = [p for p in name.split("/") if not p.startswith("iterations:")]
    if parts[0] == "Effect" and len(parts) > 1:
        return "/".join(parts[1:])
    return "/".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench", nargs="+")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=None)
    ap.add_argument("--filter", default="^Effect/")
    ap.add_argument("--emulator", default="")
    a = ap.parse_args()
    load0 = os.getloadavg()
    results = [[] for _ in a.bench]
    for _ in range(a.rounds):
        for i, b in enumerate(a.bench):
            results[i].append(run(b, a.cpu, a.filter, a.emulator))
    load1 = os.getloadavg()
    names = list(results[0][0].keys())
    med = [{n: statistics.median(r[n][0] for r in res) for n in names} for res in results]
    steps = {n: results[0][0][n][1] for n in names}
    print(f"load average {load0[0]:.1f} before, {load1[0]:.1f} after; {os.cpu_count()} cores;"
          f" medians of {a.rounds} rounds\n")
    if len(a.bench) == 1:
        print("| effect | steps | cpu ms a step |\n|---|---|---|")
        for n in names:
            print(f"| {n} | {steps[n]} | {med[0][n]:.3f} |")
    else:
        print("| effect | steps | before cpu ms a step | after | after / before |\n|---|---|---|---|---|")
        for n in names:
            print(f"| {n} | {steps[n]} | {med[0][n]:.3f} | {med[1][n]:.3f} | {med[1][n] / med[0][n]:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

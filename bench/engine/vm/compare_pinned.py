#!/usr/bin/env python3
"""Whole processes against lua5.4 on one pinned processor: for each script
the implementations run by turns (taskset -c CPU), N times, and each run's
processor time is divided by that of the lua5.4 run beside it. Prints the
min / median / max of those ratios, the median times, and the load average
before and after (the machine is shared: the pairing keeps a burst of load
from landing on one side only).

  bench/engine/vm/compare_pinned.py [--build build/release] [--baseline DIR]
      [--runs 9] [--cpu 3] NAME... | drop
"""
import argparse
import os
import shutil
import statistics
import sys

from compare_processes import DROP, HERE, SCRIPTS, run


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "..", "build", "release"))
    ap.add_argument("--baseline", help="an earlier build timed alongside: columns ours0, player0")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--cpu", default="3", help="the processor every run is pinned to")
    ap.add_argument("--no-player", action="store_true", help="bench_vm_run only")
    ap.add_argument("names", nargs="+")
    a = ap.parse_args()
    if not shutil.which("taskset") or not shutil.which("lua5.4"):
        sys.exit("needs taskset and lua5.4")

    def impls_of(build_dir, suffix):
        d = os.path.abspath(build_dir)
        vm = os.path.join(d, "bench", "engine", "vm")
        out = [("ours" + suffix, lambda n: [os.path.join(vm, "bench_vm_run"), os.path.join(vm, "chunks", n + ".cxc")])]
        if not a.no_player:
            out.append(("player" + suffix, lambda n: [os.path.join(d, "player"), os.path.join(vm, "applets", n + ".cxa")]))
        return out

    impls = impls_of(a.build, "")
    if a.baseline:
        impls += impls_of(a.baseline, "0")
    impls.append(("lua5.4", lambda n: ["lua5.4", os.path.join(SCRIPTS, n + ".lua")]))
    names = [m for n in a.names for m in (DROP if n == "drop" else [n])]
    pin = ["taskset", "-c", a.cpu]
    load0 = os.getloadavg()
    times = {}
    for n in names:
        for _ in range(a.runs):
            for impl, cmd in impls:
                times.setdefault((n, impl), []).append(run(pin + cmd(n), False)[0])
    load1 = os.getloadavg()
    cols = [i for i, _ in impls if i != "lua5.4"]
    print("load average (1/5/15 min): %.1f %.1f %.1f before, %.1f %.1f %.1f after, %d processors" %
          (load0 + load1 + (os.cpu_count(),)))
    print("| script | " + " | ".join("%s/5.4 min / med / max" % c for c in cols) + " | " +
          " | ".join("%s (s)" % c for c in cols + ["lua5.4"]) + " |")
    print("|---" * (2 * len(cols) + 2) + "|")
    for n in names:
        ref = times[(n, "lua5.4")]
        cells = []
        for c in cols:
            r = sorted(x / y for x, y in zip(times[(n, c)], ref))
            cells.append("%.2f / %.2f / %.2f" % (r[0], statistics.median(r), r[-1]))
        cells += ["%.3f" % statistics.median(times[(n, c)]) for c in cols + ["lua5.4"]]
        print("| %s | %s |" % (n, " | ".join(cells)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Whole programs as a user runs them: each script in bench/engine/vm/scripts runs
as its own process under bench_vm_run (on the chunk assembled at build time)
without a hook (ours) and with the
player's line hook installed as the player installs it (hook), under the
player itself (start-up included), and as Lua source under lua5.1, lua5.4 and
luajit -joff (LuaJIT's interpreter). The runs alternate between the
implementations; the best time of the rounds counts: processor time (user
and system, of the process and its threads) by default, which a loaded
machine disturbs less than the wall time (--wall); --median takes the
median of the rounds instead. --instructions counts the instructions each
process executes under valgrind's callgrind instead (one round, in
millions): a figure the load does not move. --memory adds a table of what
each process asks of the system: page faults and peak resident memory
(medians of the rounds) and the `brk` calls of one more run under strace.

  bench/engine/vm/compare_processes.py [--build build/release] [--rounds 3] [--median]
      [--wall | --instructions] [--memory] [NAME... | drop]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "scripts")
ALL = ["fib", "loop", "tables", "concat", "methods", "arrays", "strbuild", "upfib", "hashes", "strgrow", "strappend"]
# Tables of 10^3 .. 10^6 entries built and dropped (30 million stores in the
# array part, 10 million in the hash part):
# named on the command line, or all of them as "drop".
DROP = ["droparray%d" % e for e in range(3, 7)] + ["drophash%d" % e for e in range(3, 7)]


def run(cmd, wall):
    """(time, page faults, peak resident memory in MB) of one process. It runs
    under /usr/bin/time, whose figures are the process's own: a child forked
    from this interpreter would report the interpreter's resident size."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as out:
        t0 = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%R %F %M", "-o", out.name] + cmd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = p.stderr.read()
        _, status, u = os.wait4(p.pid, 0)  # time's usage includes its child's
        t1 = time.perf_counter()
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit("failed (%d): %s\n%s" % (code, " ".join(cmd), err.decode(errors="replace")))
        minor, major, rss = (int(x) for x in out.read().split()[-3:])
    return (t1 - t0 if wall else u.ru_utime + u.ru_stime), minor + major, rss / 1024


def brk_calls(cmd):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        r = subprocess.run(["strace", "-f", "-c", "-e", "trace=brk", "-o", out.name] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit("failed (%d): strace %s\n%s" % (r.returncode, " ".join(cmd), r.stderr.decode(errors="replace")))
        m = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?brk$", out.read(), re.M)
        return int(m.group(1)) if m else 0


def instructions(cmd):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    m = re.search(rb"Collected : (\d+)", r.stderr)
    if r.returncode != 0 or not m:
        sys.exit("failed (%d): %s\n%s" % (r.returncode, " ".join(cmd), r.stderr.decode(errors="replace")))
    return int(m.group(1)) / 1e6


def main():
    # Nobody answers dialogs during timed runs: an error ends the player.
    os.environ["CX_UNATTENDED"] = "1"
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "..", "build", "release"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--wall", action="store_true", help="wall time instead of processor time")
    ap.add_argument("--median", action="store_true", help="the median of the rounds instead of the best")
    ap.add_argument("--memory", action="store_true",
                    help="a second table: page faults, peak resident memory, brk calls (strace)")
    ap.add_argument("--instructions", action="store_true",
                    help="instructions executed (millions, callgrind) instead of time")
    ap.add_argument("--baseline", help="another build (an earlier version) timed alongside: columns ours0, hook0, player0")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    runner = os.path.join(build, "bench", "engine", "vm", "bench_vm_run")
    player = os.path.join(build, "player")
    applets = os.path.join(build, "bench", "engine", "vm", "applets")
    for f in (runner, player, "/usr/bin/time"):
        if not os.path.exists(f):
            sys.exit("missing %s: build the release preset (targets player, bench_vm_applets)" % f)
    def chunk(build_dir, n):
        # the chunk assembled at build time; an older build without one
        # assembles the script in the process
        cxc = os.path.join(build_dir, "bench", "engine", "vm", "chunks", n + ".cxc")
        return cxc if os.path.exists(cxc) else os.path.join(SCRIPTS, n + ".cxs")

    impls = [
        ("ours", lambda n: [runner, chunk(build, n)]),
        ("hook", lambda n: [runner, "--hook", chunk(build, n)]),
        ("player", lambda n: [player, os.path.join(applets, n + ".cxa")]),
    ]
    if a.baseline:
        base = os.path.abspath(a.baseline)
        brunner = os.path.join(base, "bench", "engine", "vm", "bench_vm_run")
        bplayer = os.path.join(base, "player")
        bapplets = os.path.join(base, "bench", "engine", "vm", "applets")
        impls += [
            ("ours0", lambda n: [brunner, chunk(base, n)]),
            ("hook0", lambda n: [brunner, "--hook", chunk(base, n)]),
            ("player0", lambda n: [bplayer, os.path.join(bapplets, n + ".cxa")]),
        ]
    for name, cmd in (("lua5.1", ["lua5.1"]), ("lua5.4", ["lua5.4"]), ("jit-joff", ["luajit", "-joff"])):
        if shutil.which(cmd[0]):
            impls.append((name, lambda n, cmd=cmd: cmd + [os.path.join(SCRIPTS, n + ".lua")]))
    names = [m for n in (a.names or ALL) for m in (DROP if n == "drop" else [n])]
    samples = {}
    if a.instructions:
        if not shutil.which("valgrind"):
            sys.exit("--instructions needs valgrind (scripts/install-deps.sh)")
        a.rounds = 1
        a.memory = False
    if a.memory and not shutil.which("strace"):
        sys.exit("--memory needs strace")
    for _ in range(a.rounds):
        for n in names:
            for impl, cmd in impls:
                r = (instructions(cmd(n)), 0, 0) if a.instructions else run(cmd(n), a.wall)
                samples.setdefault((n, impl), []).append(r)
    pick = statistics.median if a.median else min
    best = {k: pick(r[0] for r in v) for k, v in samples.items()}
    cols = [i for i, _ in impls]
    unit = "(M)" if a.instructions else "(s)"
    print("| program | " + " | ".join(c + " " + unit for c in cols) +
          " | ours/5.4 | hook/5.4 | player/5.4 | hook/5.1 | ours/jit | hook/jit |")
    print("|---" * (len(cols) + 7) + "|")

    def ratio(x, y):
        return "%.2f" % (best[x] / best[y]) if x in best and y in best else "-"

    for n in names:
        cells = [("%.0f" if a.instructions else "%.3f") % best[(n, c)] for c in cols]
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (n, " | ".join(cells), ratio((n, "ours"), (n, "lua5.4")),
                                                          ratio((n, "hook"), (n, "lua5.4")),
                                                          ratio((n, "player"), (n, "lua5.4")),
                                                          ratio((n, "hook"), (n, "lua5.1")),
                                                          ratio((n, "ours"), (n, "jit-joff")),
                                                          ratio((n, "hook"), (n, "jit-joff"))))

    if a.memory:
        brk = {(n, impl): brk_calls(cmd(n)) for n in names for impl, cmd in impls}
        print()
        print("| program | " + " | ".join("%s faults | %s MB | %s brk" % (c, c, c) for c in cols) + " |")
        print("|---" * (3 * len(cols) + 1) + "|")
        for n in names:
            cells = []
            for c in cols:
                v = samples[(n, c)]
                cells += ["%d" % statistics.median(r[1] for r in v), "%.1f" % statistics.median(r[2] for r in v),
                          "%d" % brk[(n, c)]]
            print("| %s | %s |" % (n, " | ".join(cells)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Transitions in a real window, as whole processes: the player runs an
applet that opens a 1920x1080 display and shows two full-size BGPics in
turn with DisplayTransitionFX (each step waits for the display's frame),
once presenting through MIT-SHM and once with XPutImage only
(CX_X11_NO_SHM=1), taken in turn so that the machine's load falls on both.
Each effect runs as processes of one transition (the first of a process,
with every picture made afresh) and of --count transitions.

Steps a second of an effect = steps of its transitions / (the process's
wall time - the wall time of the same applet without the transitions),
for each round; the figures are the min / median / max of the rounds, the
peer the display's 60 frames a second (one step a frame at best); and the
player's processor time a step, the same difference (medians). The step
count of each effect at 1920x1080 comes from bench_transitions
(Effect/<name>, off screen) in the same run.

  xvfb-run -a -s "-screen 0 1920x1200x24" bench/display/transitions_window.py \\
      [--build build/release] [--rounds 5] [--count 4] [--shm-only] [EFFECT ...]
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EFFECTS = {"CROSSFADE": 115, "ZOOMCENTER": 61, "WATER1": 134, "STRUDEL": 138, "DISSOLVE": 139,
           "HSTRETCHCENTER": 59, "TURNDOWNRIGHT": 131, "HLOWFLIPCOIN": 127}


def applet_source(effect, count):
    lines = ['.source "=transitions_window.cxs"',
             '        GETGLOBAL 0 "createdisplay"', '        LOADK 1 #1', '        NEWTABLE 2 0 0',
             '        SETTABLE 2 "width" #1920', '        SETTABLE 2 "height" #1080',
             '        SETTABLE 2 "title" "Transitions in a window"', '        SETTABLE 2 "x" #0',
             '        SETTABLE 2 "y" #0', '        CALL 0 3 1',
             '        GETGLOBAL 0 "opendisplay"', '        LOADK 1 #1', '        CALL 0 2 1']
    for pic, colour in ((1, 0xC03020), (2, 0x2040D0)):
        lines += ['        GETGLOBAL 0 "createbgpic"', '        LOADK 1 #%d' % pic, '        LOADK 2 #1920',
                  '        LOADK 3 #1080', '        LOADK 4 #%d' % colour, '        CALL 0 5 1']
    for i in range(count):
        lines += ['        GETGLOBAL 0 "displaytransitionfx"', '        LOADK 1 #%d' % (1 + i % 2),
                  '        LOADK 2 #%d' % effect, '        CALL 0 3 1']
    lines.append('        RETURN 0 1')
    return "\n".join(lines) + "\n"


def step_counts(build, names):
    bench = os.path.join(build, "bench", "layers", "bench_transitions")
    flt = "^Effect/(%s)/" % "|".join(names)
    out = subprocess.run([bench, "--benchmark_filter=" + flt, "--benchmark_format=json"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    steps = {}
    for b in json.loads(out)["benchmarks"]:
        steps[b["name"].split("/")[1]] = int(b["steps"])
    return steps


def cpu_children():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def run(cmd, env):
    c0, t0 = cpu_children(), time.perf_counter()
    r = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    t, c = time.perf_counter() - t0, cpu_children() - c0
    if r.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (r.returncode, " ".join(cmd), r.stderr.decode(errors="replace")))
    return t, c


def main():
    # Nobody answers dialogs during timed runs: an error ends the player.
    os.environ["CX_UNATTENDED"] = "1"
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "release"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--count", type=int, default=4, help="transitions per process")
    ap.add_argument("--shm-only", action="store_true", help="only the MIT-SHM road")
    ap.add_argument("effects", nargs="*", default=list(EFFECTS))
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under an X server (xvfb-run)")
    player = os.path.join(args.build, "player")
    cxapplet = os.path.join(args.build, "tools", "cxapplet", "cxapplet")
    steps = step_counts(args.build, args.effects)
    env_shm = dict(os.environ)
    env_shm.pop("CX_X11_NO_SHM", None)
    env_plain = dict(env_shm, CX_X11_NO_SHM="1")
    modes = (("MIT-SHM", env_shm),) if args.shm_only else (("MIT-SHM", env_shm), ("XPutImage", env_plain))
    counts = sorted({1, args.count})
    with tempfile.TemporaryDirectory() as tmp:
        def build_applet(name, effect, count):
            src, out = os.path.join(tmp, name + ".cxs"), os.path.join(tmp, name + ".cxa")
            with open(src, "w") as f:
                f.write(applet_source(effect, count))
            subprocess.run([cxapplet, src, "-o", out], check=True)
            return out

        base = build_applet("none", EFFECTS["CROSSFADE"], 0)
        print("%-14s %5s %-9s %5s %9s %24s %6s %11s" % ("effect", "steps", "present", "trans", "ms/trans",
                                                        "steps/s min/med/max", "peer", "cpu ms/step"))
        for name in args.effects:
            applets = {n: build_applet("%s%d" % (name, n), EFFECTS[name], n) for n in counts}
            runs = {(m, n): [] for m, _ in modes for n in counts}
            for _ in range(args.rounds):
                for m, env in modes:
                    # The applet without transitions beside each, in the same round.
                    for n in counts:
                        runs[(m, n)].append((run([player, base], env), run([player, applets[n]], env)))
            for n in counts:
                for m, _ in modes:
                    per = [(a[0] - b[0]) / n for b, a in runs[(m, n)]]
                    cpu = [(a[1] - b[1]) / n for b, a in runs[(m, n)]]
                    rates = sorted(steps[name] / p for p in per)
                    print("%-14s %5d %-9s %5d %9.1f %8.1f %6.1f %8.1f %6.1f %11.2f" % (
                        name, steps[name], m, n, statistics.median(per) * 1e3, rates[0], statistics.median(rates),
                        rates[-1], 60.0, statistics.median(cpu) / steps[name] * 1e3))
            sys.stdout.flush()


if __name__ == "__main__":
    main()

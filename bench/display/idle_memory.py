#!/usr/bin/env python3
"""Memory of an idle window, the player beside an SDL2 program: the player
runs an applet that opens a display of the size (filled with its backfill
colour) and waits for events; the peer (bench_display_idle_sdl2) opens an
SDL2 window of the size, fills its surface and shows it, then waits for
events. Both are measured the same way, a few seconds after they start:

  memory = Rss - RssShmem (/proc/PID/smaps_rollup: the process's own pages
           and the files it maps)
         + the resident bytes of every System V segment the process made
           (/proc/sysvipc/shm, by creator PID): the shared image of the
           window, which the X server maps too, counted once, in full

Prints min / median / max of the rounds for each side and of the ratio.

  xvfb-run -a -s "-screen 0 1920x1200x24" bench/display/idle_memory.py \\
      [--build build/release] [--rounds 5] [--settle 3] [WIDTHxHEIGHT ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def applet_source(width, height):
    return "\n".join([
        '.source "=idle_memory.cxs"',
        '        GETGLOBAL 0 "createdisplay"', '        LOADK 1 #1', '        NEWTABLE 2 0 0',
        '        SETTABLE 2 "width" #%d' % width, '        SETTABLE 2 "height" #%d' % height,
        '        SETTABLE 2 "title" "Idle"', '        SETTABLE 2 "x" #0', '        SETTABLE 2 "y" #0',
        '        CALL 0 3 1',
        '        GETGLOBAL 0 "opendisplay"', '        LOADK 1 #1', '        CALL 0 2 1',
        'wait:   GETGLOBAL 0 "waitevent"', '        CALL 0 1 1', '        JMP wait',
        '        RETURN 0 1']) + "\n"


def smaps_rollup(pid):
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0].endswith(":") and parts[2] == "kB":
                fields[parts[0][:-1]] = int(parts[1]) * 1024
    return fields


def segments_of(pid):
    total = 0
    with open("/proc/sysvipc/shm") as f:
        head = f.readline().split()
        cpid, rss = head.index("cpid"), head.index("rss")
        for line in f:
            cols = line.split()
            if int(cols[cpid]) == pid:
                total += int(cols[rss])
    return total


def measure(cmd, settle):
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(settle)
        if p.poll() is not None:
            sys.exit("ended early (%d): %s\n%s" % (p.returncode, " ".join(cmd), p.stderr.read().decode(errors="replace")))
        s = smaps_rollup(p.pid)
        own = s["Rss"] - s.get("RssShmem", 0)
        seg = segments_of(p.pid)
        return own + seg, own, seg
    finally:
        p.kill()
        p.wait()


def main():
    # Nobody answers dialogs during timed runs: an error ends the player.
    os.environ["CX_UNATTENDED"] = "1"
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "release"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds from the start to the measure")
    ap.add_argument("sizes", nargs="*", default=["1920x1080", "640x480"])
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under an X server (xvfb-run)")
    player = os.path.join(args.build, "player")
    cxapplet = os.path.join(args.build, "tools", "cxapplet", "cxapplet")
    peer = os.path.join(args.build, "bench", "display", "bench_display_idle_sdl2")
    mb = 1 << 20
    print("%-10s %-8s %24s %20s %20s" % ("size", "side", "MB min/med/max", "own MB (median)", "segments MB"))
    with tempfile.TemporaryDirectory() as tmp:
        for size in args.sizes:
            width, height = (int(v) for v in size.split("x"))
            src, applet = os.path.join(tmp, "idle.cxs"), os.path.join(tmp, "idle%s.cxa" % size)
            with open(src, "w") as f:
                f.write(applet_source(width, height))
            subprocess.run([cxapplet, src, "-o", applet], check=True)
            sides = {"player": [], "SDL2": []}
            for _ in range(args.rounds):
                sides["player"].append(measure([player, applet], args.settle))
                sides["SDL2"].append(measure([peer, str(width), str(height)], args.settle))
            for name, runs in sides.items():
                total = sorted(r[0] for r in runs)
                print("%-10s %-8s %8.1f %7.1f %7.1f %20.1f %20.1f" % (
                    size, name, total[0] / mb, statistics.median(total) / mb, total[-1] / mb,
                    statistics.median(r[1] for r in runs) / mb, statistics.median(r[2] for r in runs) / mb))
            ratios = sorted(a[0] / b[0] for a, b in zip(sides["player"], sides["SDL2"]))
            print("%-10s %-8s %8.2f %7.2f %7.2f" % (size, "ratio", ratios[0], statistics.median(ratios), ratios[-1]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()

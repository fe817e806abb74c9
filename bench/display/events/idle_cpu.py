#!/usr/bin/env python3
"""Idle CPU of a player whose display waits for events: the player runs an
applet that opens a display and sits in WaitEvent, with the pointer still,
for a span of seconds; its user and system time (utime + stime of
/proc/PID/stat, every thread) over the span is the figure, beside the X
server's over the same span (the pointer watch's questions cost the server
too). Cases:

  active             the display has the focus: the pointer watch runs
  active NOMOUSEHOOK the display has the focus, the watch is turned off
  inactive           the focus is elsewhere: no watch runs

The script starts an Xvfb of its own (so that its CPU time can be read) and
focuses the window with xdotool.

  bench/display/events/idle_cpu.py [--build build/release] [--seconds 30] [--rounds 1]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Idle CPU"

APPLET = "\n".join([
    '.source "=idle_cpu.cxs"',
    '        GETGLOBAL 0 "createdisplay"', '        LOADK 1 #1', '        NEWTABLE 2 0 0',
    '        SETTABLE 2 "width" #320', '        SETTABLE 2 "height" #240',
    '        SETTABLE 2 "title" "%s"' % TITLE, '        SETTABLE 2 "x" #0', '        SETTABLE 2 "y" #0',
    '        CALL 0 3 1',
    '        GETGLOBAL 0 "opendisplay"', '        LOADK 1 #1', '        CALL 0 2 1',
    'wait:   GETGLOBAL 0 "waitevent"', '        CALL 0 1 1', '        JMP wait',
    '        RETURN 0 1']) + "\n"

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        # The name may hold blanks: the fields after it are counted from its ")".
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def threads(pid):
    names = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def start_xvfb():
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                         pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        sys.exit("Xvfb did not start")
    return p, ":" + number.decode().strip()


def xdotool(display, *args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)


def window_of(display, deadline):
    while time.monotonic() < deadline:
        r = xdotool(display, "search", "--name", "^%s$" % TITLE)
        if r.returncode == 0 and r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(0.1)
    sys.exit("the player's window did not show")


def run_case(player, applet, case, seconds):
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, CX_UNATTENDED="1")
    args = [player, applet, "-QUIET"] + (["-NOMOUSEHOOK"] if case == "active NOMOUSEHOOK" else [])
    p = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        window = window_of(display, time.monotonic() + 30)
        # The pointer away from the window and still; the focus as the case asks.
        xdotool(display, "mousemove", "600", "400")
        if case.startswith("active"):
            xdotool(display, "windowfocus", "--sync", window)
        watching = False
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            watching = "cx pointer" in threads(p.pid)
            if watching == (case == "active"):
                break
            time.sleep(0.05)
        if watching != (case == "active"):
            sys.exit("%s: pointer watch %s" % (case, "running" if watching else "missing"))
        time.sleep(1)  # the start's work done
        player0, server0 = cpu_seconds(p.pid), cpu_seconds(xvfb.pid)
        time.sleep(seconds)
        if p.poll() is not None:
            sys.exit("the player ended early (%d): %s" % (p.returncode, p.stderr.read().decode(errors="replace")))
        return cpu_seconds(p.pid) - player0, cpu_seconds(xvfb.pid) - server0
    finally:
        p.kill()
        p.wait()
        xvfb.terminate()
        xvfb.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "..", "build", "release"))
    ap.add_argument("--seconds", type=float, default=30.0)
    ap.add_argument("--rounds", type=int, default=1)
    args = ap.parse_args()
    player = os.path.join(args.build, "player")
    cxapplet = os.path.join(args.build, "tools", "cxapplet", "cxapplet")
    cases = ["active", "active NOMOUSEHOOK", "inactive"]
    print("%-20s %28s %28s" % ("case", "player CPU s (% of a core)", "X server CPU s (% of a core)"))
    with tempfile.TemporaryDirectory() as tmp:
        src, applet = os.path.join(tmp, "idle_cpu.cxs"), os.path.join(tmp, "idle_cpu.cxa")
        with open(src, "w") as f:
            f.write(APPLET)
        subprocess.run([cxapplet, src, "-o", applet], check=True)
        for case in cases:
            runs = [run_case(player, applet, case, args.seconds) for _ in range(args.rounds)]
            player_s = statistics.median(r[0] for r in runs)
            server_s = statistics.median(r[1] for r in runs)
            print("%-20s %16.2f (%5.2f %%) %16.2f (%5.2f %%)" % (
                case, player_s, 100 * player_s / args.seconds, server_s, 100 * server_s / args.seconds))
            sys.stdout.flush()


if __name__ == "__main__":
    main()

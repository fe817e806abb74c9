#!/usr/bin/env python3
"""transitions_cpu.py with a filter that matches an effect at both sizes:
the 1920x1080 figure stays under the effect's name, the 640x480 one gets a
row of its own (it used to overwrite the first under the same name)."""
import os
import stat
import subprocess
import sys
import tempfile

TABLE = """{"benchmarks": [
 {"name": "Effect/WATER1/iterations:3", "cpu_ms": 3.25, "steps": 50},
 {"name": "Effect/STRUDEL/iterations:3", "cpu_ms": 4.5, "steps": 90},
 {"name": "Effect640/WATER1/iterations:3", "cpu_ms": 0.25, "steps": 50}
]}"""


def main():
    script = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        bench = os.path.join(d, "bench")
        with open(bench, "w") as f:
            f.write("#!/bin/sh\ncat <<'END'\n" + TABLE + "\nEND\n")
        os.chmod(bench, stat.S_IRWXU)
        out = subprocess.run([sys.executable, script, bench, "--rounds", "1", "--filter", "WATER|STRUDEL"],
                             check=True, capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[1].isdigit():
            rows[cells[0]] = (int(cells[1]), cells[2])
    want = {"WATER1": (50, "3.250"), "STRUDEL": (90, "4.500"), "Effect640/WATER1": (50, "0.250")}
    if rows != want:
        print("rows", rows, "\nwanted", want, "\noutput:\n" + out)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The screensaver's CPU use on a virtual X server, in a window made here
(python3-xlib): shown (the wave at 70 Hz), unmapped, fully covered by
another window after the start, and covered from the start. The goal for
the last three: under 1 % of a core, since it draws nothing and sleeps.
CPU use is user + system time from /proc over 5 seconds, after a second
to settle.

Usage: saver_xvfb.py PROGRAM PICTURE
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e"))
import harness as h  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

SECONDS = 5


def ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def main():
    program, picture = sys.argv[1], sys.argv[2]
    proc, name = h.start_xvfb(640, 480)
    if not proc:
        print("saver_xvfb: Xvfb did not start")
        sys.exit(77)
    try:
        d = xdisplay.Display(name)
        screen = d.screen()
        env = dict(os.environ, DISPLAY=name)
        hz = os.sysconf("SC_CLK_TCK")
        for state in ("shown", "unmapped", "covered after the start", "covered from the start"):
            win = screen.root.create_window(10, 10, 320, 240, 0, screen.root_depth,
                                            background_pixel=screen.black_pixel)
            cover = screen.root.create_window(0, 0, 640, 480, 0, screen.root_depth,
                                              background_pixel=screen.white_pixel)
            if state != "unmapped":
                win.map()
            if state == "covered from the start":
                cover.map()
            d.sync()
            run = subprocess.Popen([program, "-window-id", hex(win.id), picture], env=env)
            time.sleep(0.5)
            if state == "covered after the start":
                cover.map()
                d.sync()
            time.sleep(0.5)
            t0, a = ticks(run.pid), time.monotonic()
            time.sleep(SECONDS)
            t1, b = ticks(run.pid), time.monotonic()
            run.terminate()
            run.wait()
            share = 100.0 * (t1 - t0) / hz / (b - a)
            goal = "" if state == "shown" else "  (goal: under 1 %)"
            print(f"saver_xvfb: {state}: {share:.2f} % of a core over {SECONDS} s{goal}")
            cover.destroy()
            win.destroy()
            d.sync()
    finally:
        proc.kill()
        proc.wait()


main()

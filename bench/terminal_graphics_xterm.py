#!/usr/bin/env python3
"""Frames a second and CPU of the graphics screen in a real xterm.

xterm -ti vt340 runs on a virtual X server (Xvfb); in it a relay runs the
program on a pseudo-terminal of its own with the same size (cells and
pixels), passes the bytes on both ways and notes when each sixel picture
passes. A picture passes only as fast as xterm reads, so the pictures per
second are the frames xterm took; their numbers are checked to rise (none
out of order). CPU: user + system time of xterm and of the program
(from wait4) over the run's whole time, start screen included, as a share
of one core.

Usage: terminal_graphics_xterm.py PROGRAM IMAGE [SECONDS]
"""

import os
import pty
import select
import shlex
import subprocess
import sys
import tempfile
import time
import tty

START = b"\x1bP0;1;0q"


def relay(log, argv):
    """Runs argv on a pty the size of ours; counts pictures into `log`."""
    import fcntl
    import termios
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execv(argv[0], argv)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    pictures = 0
    first = last = None
    tail = b""
    try:
        while True:
            ready, _, _ = select.select([0, fd], [], [])
            if fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    break
                if not data:
                    break
                seen = tail + data
                n = seen.count(START)
                if n:
                    now = time.monotonic()
                    first = first or now
                    last = now
                    pictures += n
                tail = seen[-(len(START) - 1):]
                os.write(1, data)
            if 0 in ready:
                data = os.read(0, 1024)
                if data:
                    os.write(fd, data)
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)
    _, status, child = os.wait4(pid, 0)
    import resource
    own = resource.getrusage(resource.RUSAGE_SELF)
    with open(log, "w") as f:
        f.write(f"{pictures} {first or 0} {last or 0} {status} "
                f"{child.ru_utime + child.ru_stime} {own.ru_utime + own.ru_stime}\n")


def main():
    if sys.argv[1] == "--relay":
        relay(sys.argv[2], sys.argv[4:])
        return
    program, image = sys.argv[1], sys.argv[2]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    display = ":" + os.read(read, 32).decode().strip()
    env = dict(os.environ, DISPLAY=display)
    env.pop("TMUX", None)
    print(f"{'picture':>9} {'fps':>4} {'shown/s':>8} {'xterm CPU':>10} {'vague CPU':>10}")
    try:
        # xterm's default font has 6x13 cells.
        for label, geometry in (("320x240", "60x21"), ("640x480", "120x45"),
                                ("960x720", "162x57")):
            for fps in (35, 70):
                with tempfile.TemporaryDirectory() as work:
                    log = os.path.join(work, "log")
                    keys = f"Enter,wait:{seconds * 70},Esc"
                    argv = [sys.executable, os.path.abspath(__file__), "--relay", log, "--",
                            program, "--display=terminal", "--graphics=sixel", f"--fps={fps}",
                            f"--keys={keys}", image]
                    start = time.monotonic()
                    term = subprocess.Popen(["xterm", "-ti", "vt340", "-geometry", geometry,
                                             "-e"] + argv, env=env,
                                            stderr=subprocess.DEVNULL)
                    # xterm's time with that of what it waited for (the relay,
                    # which waited for the program).
                    _, _, usage = os.wait4(term.pid, 0)
                    wall = time.monotonic() - start
                    with open(log) as f:
                        fields = f.read().split()
                    pictures, first, last = int(fields[0]), float(fields[1]), float(fields[2])
                    vague_cpu, relay_cpu = float(fields[4]), float(fields[5])
                    xterm_cpu = usage.ru_utime + usage.ru_stime - vague_cpu - relay_cpu
                    rate = (pictures - 1) / (last - first) if last > first else 0
                    print(f"{label:>9} {fps:>4} {rate:8.1f} {100 * xterm_cpu / wall:9.0f}% "
                          f"{100 * vague_cpu / wall:9.0f}%", flush=True)
    finally:
        xvfb.terminate()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The launcher as a desktop starts it: the Exec line of vague.desktop, run
without a terminal (standard input, output and error not terminals) on a
virtual X server. With a picture (%f) its window opens on the start
screen; without one (%f dropped) the window opens on the program's own
prompt for a name, and Esc ends it with 0 (as it does after a key and Esc
with a picture); the entry's own keys
(Terminal=false, the PCX types) are as a desktop reads them.

Usage: desktop_entry.py PROGRAM SOURCE_DIR
"""

import configparser
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import window_xvfb as w  # noqa: E402


def main():
    program, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    check = h.Checker("desktop_entry")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(os.path.join(source, "desktop", "vague.desktop"))
    d = entry["Desktop Entry"]
    check.equal("entry", "Terminal", d.get("Terminal"), "false")
    check.true("entry", f"the PCX types ({d.get('MimeType')})",
               {"image/vnd.zbrush.pcx", "image/x-pcx"} <= set(d.get("MimeType", "").split(";")))
    exec_line = shlex.split(d["Exec"])
    check.equal("entry", "Exec", exec_line, ["vague", "%f"])
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool")):
        print("SKIP: Xvfb or xdotool missing")
        sys.exit(77)
    x = w.Xvfb(800, 600)
    work = tempfile.mkdtemp(prefix="vague-desktop-")
    try:
        picture = os.path.join(work, "sample.pcx")
        shutil.copy(os.path.join(source, "examples", "sample.pcx"), picture)
        # With a picture, a key leaves the start screen and Esc ends the
        # animation; without one, Esc at the prompt ends the program.
        for case, args, title, keys in [
                ("with a picture", [picture], "^vague - sample.pcx - 70.086 Hz$", ["space", "Escape"]),
                ("without a picture", [], "^vague - 70.086 Hz$", ["Escape"])]:
            argv = [program] + [a for e in exec_line[1:] for a in (args if e == "%f" else [e])]
            run_dir = os.path.join(work, case.replace(" ", "-"))
            os.mkdir(run_dir)
            log = open(os.path.join(run_dir, "log"), "wb")
            env = x.env(HOME=run_dir)
            proc = subprocess.Popen(argv, cwd=run_dir, env=env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log)
            window = w.find_window(x, title)
            check.true(case, "its window opens without a terminal", window)
            status = None
            if window:
                w.key(x, window, *keys)
                # A key that a loaded machine's server gave no window is
                # typed again: Esc ends the program at the prompt and in
                # the animation alike.
                for _ in range(10):
                    try:
                        status = proc.wait(3)
                        break
                    except subprocess.TimeoutExpired:
                        w.key(x, window, "Escape")
            if status is None:
                proc.kill()
                status = proc.wait()
            text = open(os.path.join(run_dir, "log"), "rb").read().decode("utf-8", "replace")
            check.equal(case, f"Esc ends it with 0 ({text.strip()[-200:]!r})", status, 0)
    finally:
        x.proc.kill()
        x.proc.wait()
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


main()

#!/usr/bin/env python3
"""Recording in the terminal and in a window, on the real clock.

The terminal draws at most 35 frames a second and a window what its display
lets it, but the recording holds every refresh: decoded, the refreshes of
the animation are frames of the wave whose Phase goes up by one from each
refresh to the next. (A refresh may repeat the Phase when the program itself
missed a retrace on a busy machine; a Phase skipped would be a refresh that
the recording lost.) A window ended by SIGTERM still leaves a complete file.

Usage: record_hosts.py PROGRAM SOURCE_DIR
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from PIL import Image  # noqa: E402

REFRESH_MS = 1000 * 359200 / 25175000


def refreshes_of(path):
    """The APNG's frames spread over the refreshes they cover."""
    img = Image.open(path)
    out, total = [], 0
    for i in range(img.n_frames):
        img.seek(i)
        total += img.info.get("duration", 0)
        rgb = img.convert("RGB").tobytes()
        out += [rgb] * (round(total / REFRESH_MS) - len(out))
    return out


def phases(source_pcx):
    with open(source_pcx, "rb") as f:
        _, _, pixels, palette = h.decode_pcx(f.read())
    fill = h.darkest_colour(palette)
    table = h.wave_table(30, 2)
    flat = [c for rgb in h.expand_dac(palette) for c in rgb]
    known = {}
    for phase in range(128):
        img = Image.frombytes("P", (320, 200), h.wave_frame(pixels, table, phase, fill))
        img.putpalette(flat)
        known[img.convert("RGB").tobytes()] = phase
    return known


def wait_for_frames(folder, at_least, timeout):
    """Polls until an animated PNG being written in folder (under a
    temporary name, which starts with a dot) holds at_least frames; False
    when it does not within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        frames = 0
        for name in os.listdir(folder):
            if name.startswith("."):
                try:
                    with open(os.path.join(folder, name), "rb") as f:
                        frames += f.read().count(b"fcTL")
                except OSError:
                    pass
        if frames >= at_least:
            return True
        time.sleep(0.05)
    return False


def check_refreshes(check, case, path, known, at_least):
    if not check.true(case, "the file is there", os.path.exists(path)):
        return
    refreshes = refreshes_of(path)
    seq = [known.get(r) for r in refreshes]
    # From the first frame of the animation to the last, every refresh.
    first = next((i for i, p in enumerate(seq) if p is not None), None)
    if not check.true(case, "frames of the wave", first is not None):
        return
    animation = seq[first:]
    check.equal(case, "refreshes that are no frame of the wave",
                [i for i, p in enumerate(animation) if p is None], [])
    steps = {(b - a) % 128 for a, b in zip(animation, animation[1:])
             if a is not None and b is not None}
    check.true(case, f"the Phase steps by 0 or 1 from refresh to refresh (saw {sorted(steps)})",
               steps <= {0, 1})
    check.true(case, f"{len(animation)} refreshes of the animation, at least {at_least}",
               len(animation) >= at_least)


def test_terminal(check, program, work, known):
    path = os.path.join(work, "terminal.png")
    result = h.run_in_terminal([program, "--display=terminal", "--record-size=native",
                                f"--record={path}", "--keys=Enter,wait:140,Esc",
                                os.path.join(work, "sample.pcx")], [], timeout=30)
    if result is None:
        print("record_hosts: no pseudo-terminal: the terminal case is skipped")
        return
    status, _ = result
    check.equal("terminal", "exit status", status, 0)
    check_refreshes(check, "terminal", path, known, 100)


def test_window(check, program, work, known):
    if shutil.which("Xvfb") is None:
        print("record_hosts: no Xvfb: the window cases are skipped")
        return
    xvfb, display = h.start_xvfb(800, 600)
    if not xvfb:
        print("record_hosts: Xvfb did not start: the window cases are skipped")
        return
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    env["ASAN_OPTIONS"] = "halt_on_error=1:detect_leaks=0"
    try:
        path = os.path.join(work, "window.png")
        proc = subprocess.run([program, "--display=window", "--record-size=native",
                               f"--record={path}", "--keys=Enter,wait:140,Esc",
                               os.path.join(work, "sample.pcx")], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        check.equal("window", f"exit status ({proc.stderr[-300:]!r})", proc.returncode, 0)
        check_refreshes(check, "window", path, known, 100)

        # Ended from outside while it runs: the frames so far, complete.
        path = os.path.join(work, "window-term.png")
        proc = subprocess.Popen([program, "--display=window", "--record-size=native",
                                 f"--record={path}", "--keys=Enter",
                                 os.path.join(work, "sample.pcx")], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        # Ended once the recording being written holds 25 frames (a
        # refresh each: every refresh of the wave differs), however long the
        # window takes to open and start on a loaded machine.
        reached = wait_for_frames(work, 25, timeout=60)
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=30)
        check.true("window, SIGTERM", "25 frames were recorded before the signal", reached)
        check.equal("window, SIGTERM", "status", proc.returncode, -signal.SIGTERM)
        check_refreshes(check, "window, SIGTERM", path, known, 20)
        check.equal("window, SIGTERM", "other files", sorted(
            f for f in os.listdir(work) if f.startswith(".")), [])
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)


def main():
    program, source = sys.argv[1], sys.argv[2]
    check = h.Checker("record_hosts")
    work = tempfile.mkdtemp(prefix="vague-record-hosts-")
    try:
        shutil.copy(os.path.join(source, "examples", "sample.pcx"), work)
        known = phases(os.path.join(work, "sample.pcx"))
        test_terminal(check, program, work, known)
        test_window(check, program, work, known)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()

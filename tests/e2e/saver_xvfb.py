#!/usr/bin/env python3
"""The screensaver in a window of another program, as xscreensaver gives
one: a test client makes and maps a window, vague draws in it (its id
given with -window-id ID, with --window-id=ID and, with -root, in
$XSCREENSAVER_WINDOW). Its pixels show the wave of the
picture: a picture whose left half is one colour and its right half
another, so that the border's column in each row is the wave's shift of
that row; it must swing as wide as --wave asks. No window of vague's own
appears, SIGTERM ends it by the signal, and the owner's window and
connection are unharmed. Bad window ids are refused with 64, a missing
window ends with a message.

The time until the wave shows is printed, not asserted (benchmarks
measure speed); bench/saver_hidden.sh measures the CPU time of a hidden
saver.

Usage: saver_xvfb.py PROGRAM SOURCE_DIR
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

LEFT, RIGHT = (0, 240, 0), (252, 0, 0)  # green, red (8 bits a component in the file)
WIDTH, HEIGHT = 320, 240
ROWS = len(range(8, HEIGHT - 8, 4))  # the rows looked at


def picture(left=LEFT, right=RIGHT):
    palette = [(80, 80, 160)] * 256
    palette[1], palette[2] = left, right
    # The darkest entry fills the strip that the shift uncovers: a third
    # colour, so that no border of the two halves is seen in it.
    palette[3] = (0, 0, 8)
    pixels = bytes(1 if x < 160 else 2 for _ in range(200) for x in range(320))
    return h.pcx_file(pixels, palette)


def near(rgb, colour):
    want = [v & 0xFC | v >> 6 for v in colour]  # through the DAC's 6 bits
    return all(abs(a - b) <= 24 for a, b in zip(rgb, want))


def grab(win):
    """Every fourth row of the window (rows 8 to 231), each a list of
    (r, g, b); None when the window cannot be read."""
    try:
        image = win.get_image(0, 0, WIDTH, HEIGHT, X.ZPixmap, 0xFFFFFFFF)
    except xerror.XError:
        return None
    data = image.data
    rows = []
    for y in range(8, HEIGHT - 8, 4):
        line = data[y * WIDTH * 4:(y + 1) * WIDTH * 4]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, WIDTH * 4, 4)])
    return rows


def borders(rows, left=LEFT, right=RIGHT):
    """For each row with both colours: the first column of the right
    colour after the left one."""
    found = []
    for row in rows:
        seen_left = False
        for x, rgb in enumerate(row):
            if near(rgb, left):
                seen_left = True
            elif seen_left and near(rgb, right):
                found.append(x)
                break
    return found


def tree(d):
    return sorted(w.id for w in d.screen().root.query_tree().children)


def wait_wave(win, amplitude, limit=10.0):
    """Polls the window until its pixels show the wave at `amplitude`:
    (rows with a border, their swing, seconds taken)."""
    start = time.monotonic()
    wave = []
    while time.monotonic() - start < limit:
        rows = grab(win)
        if rows:
            wave = borders(rows)
            if len(wave) > ROWS // 2 and abs(max(wave) - min(wave) - 2 * amplitude) <= 4:
                break
        time.sleep(0.05)
    return len(wave), (max(wave) - min(wave) if wave else 0), time.monotonic() - start


def check_wave(check, case, win, amplitude):
    # The wave shows within a second on an idle machine (the time is
    # printed); the limit only bounds the wait, for a loaded one.
    rows, swing, took = wait_wave(win, amplitude)
    print(f"saver_xvfb: {case}: the wave showed after {took:.2f}s")
    # Its amplitude: the border swings 2A wide, give or take the rows
    # blended by the vertical scaling.
    return check.true(case, f"the wave shows, as wide as --wave asks (rows with a border: "
                      f"{rows}, swing {swing} for {2 * amplitude}, after {took:.2f}s)",
                      rows > ROWS // 2 and abs(swing - 2 * amplitude) <= 4)


def saver_case(check, case, program, env, args, owner, win, amplitude, between=None,
               bad_picture=None):
    before = tree(owner)
    win.clear_area()  # to its black background: no wave of an earlier case is left
    owner.sync()
    proc = subprocess.Popen([program] + args, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check_wave(check, case, win, amplitude)
    if between:
        between(proc)
    check.equal(case, "no window of its own", tree(owner), before)
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = proc.wait()
    err = proc.stderr.read().decode("utf-8", "replace")
    out = proc.stdout.read().decode("utf-8", "replace")
    check.equal(case, f"SIGTERM ends it by the signal ({err.strip()!r})", status, -signal.SIGTERM)
    if not bad_picture:
        check.equal(case, "nothing on standard output", out, "")
    else:
        check.true(case, f"the bad picture is named and passed over ({err.strip()!r})",
                   bad_picture in err and "passed over" in err)
    try:
        geometry = win.get_geometry()
        owner.sync()
        check.true(case, "the owner's window is unharmed",
                   (geometry.width, geometry.height) == (WIDTH, HEIGHT))
    except xerror.XError as e:
        check.true(case, f"the owner's window is unharmed ({e})", False)


def main():
    program = os.path.abspath(sys.argv[1])
    check = h.Checker("saver_xvfb")
    proc, name = h.start_xvfb(640, 480)
    if not proc:
        print("SKIP: Xvfb did not start")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="vague-saver-")
    try:
        path = os.path.join(work, "halves.pcx")
        h.write_file(path, picture())
        owner = xdisplay.Display(name)
        screen = owner.screen()
        win = screen.root.create_window(10, 10, WIDTH, HEIGHT, 0, screen.root_depth,
                                        background_pixel=screen.black_pixel,
                                        event_mask=X.ExposureMask | X.ButtonPressMask)
        win.map()
        owner.sync()
        env = dict(os.environ, DISPLAY=name)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XSCREENSAVER_WINDOW", None)
        env["ASAN_OPTIONS"] = "halt_on_error=1:detect_leaks=0"
        # A runtime folder of its own, which the saver must leave as it was.
        env["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
        os.mkdir(env["XDG_RUNTIME_DIR"])
        wid = hex(win.id)
        saver_case(check, "-window-id", program, env, ["-window-id", wid, path], owner, win, 30)
        saver_case(check, "--window-id= and --wave", program, env,
                   [f"--window-id={win.id}", "--wave=60,3", path], owner, win, 60)
        saver_case(check, "-root with XSCREENSAVER_WINDOW", program,
                   dict(env, XSCREENSAVER_WINDOW=wid), ["-root", path], owner, win, 30)

        # Refused before anything is drawn.
        for case, args, status, says in [
                ("id 0", ["-window-id", "0", path], 64, "-window-id"),
                ("id not a number", ["--window-id=twelve", path], 64, "--window-id"),
                ("id missing", ["-window-id"], 64, "-window-id"),
                ("saver with keys", ["-root", "--keys=Esc", path], 64, "keys"),
                ("pictures without the saver", ["--pictures=" + work], 64, "screensaver"),
                ("no such window", ["-window-id", "0x3fffff", path], 69, "no X window"),
                ("bad XSCREENSAVER_WINDOW", ["-root", path], 64, "XSCREENSAVER_WINDOW")]:
            e = dict(env, XSCREENSAVER_WINDOW="nothing") if "XSCREENSAVER" in case else env
            r = subprocess.run([program] + args, env=e, capture_output=True, text=True,
                               timeout=30)
            check.equal(case, f"exit status ({r.stderr.strip()!r})", r.returncode, status)
            check.true(case, f"says why ({r.stderr.strip()!r})", says in r.stderr)

        # The folder's pictures in turn, by name: a.pcx, then c.pcx (its
        # colours swapped) after a.pcx's second; b.txt is no picture and is
        # passed over.
        folder = os.path.join(work, "pictures")
        os.mkdir(folder)
        h.write_file(os.path.join(folder, "a.pcx"), picture())
        h.write_file(os.path.join(folder, "b.txt"), b"not a picture")
        h.write_file(os.path.join(folder, "c.pcx"), picture(RIGHT, LEFT))

        def next_picture(proc):
            start = time.monotonic()
            swapped = []
            while time.monotonic() - start < 10 and len(swapped) <= ROWS // 2:
                rows = grab(win)
                swapped = borders(rows, RIGHT, LEFT) if rows else []
                time.sleep(0.05)
            check.true("--pictures", f"the next picture follows ({len(swapped)} rows, after "
                       f"{time.monotonic() - start:.2f}s)", len(swapped) > ROWS // 2)
        saver_case(check, "--pictures", program, env,
                   ["-window-id", wid, "--pictures=" + folder, "--picture-seconds=1"],
                   owner, win, 30, between=next_picture, bad_picture="b.txt")
        left = os.listdir(env["XDG_RUNTIME_DIR"])
        check.equal("--pictures", "nothing of the saver is left in the runtime folder", left, [])

        # Unmapped, then covered by another window: each time the saver
        # sleeps, and the wave is back once the window shows again (the
        # server clears it to its background, so what shows is drawn anew).
        def hide_and_show(proc):
            win.unmap()
            owner.sync()
            time.sleep(0.3)
            win.map()
            owner.sync()
            check_wave(check, "mapped again", win, 30)
            cover = screen.root.create_window(0, 0, 640, 480, 0, screen.root_depth,
                                              background_pixel=screen.white_pixel)
            cover.map()
            owner.sync()
            time.sleep(0.3)
            cover.destroy()
            owner.sync()
            check_wave(check, "uncovered again", win, 30)
            check.true("hidden", "it still runs", proc.poll() is None)
        saver_case(check, "hidden and shown", program, env, ["-window-id", wid, path], owner,
                   win, 30, between=hide_and_show)
        owner.close()
    finally:
        proc.kill()
        proc.wait()
        subprocess.run(["rm", "-rf", work])
    check.finish()


main()

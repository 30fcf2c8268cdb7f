#!/usr/bin/env python3
"""The graphics screen in pixels, seen as a user sees it.

script: the program under script(1) with --graphics=sixel; its pictures
    are cut from the recorded output, early ones and the last decoded by
    libsixel's sixel2png and compared, pixel for pixel within one 8-bit step,
    with the frames of the headless host: an early one a frame of the default
    wave, the last (after four Right keys) a frame of the changed wave and of
    no other; each picture at its cell, the picture removed and the terminal
    restored at the end, status 0.
xterm: Debian's xterm started with -ti vt340 on a virtual X server, the
    program with --graphics=auto: the screenshot's picture region (found on
    a background of pure green) is 640x480, every pixel repeats its frame
    pixel in the 4:3 pattern, and equals a headless frame within one step;
    Right keys change it to a frame of the changed wave; Esc ends with status
    0, the terminal's line settings as before, and no picture left.
kitty: the same in kitty (software OpenGL), exactly equal; skipped with a
    message when kitty cannot start here.
tmux-on, tmux-off: xterm as above with tmux inside it: with tmux's
    allow-passthrough on, the picture as in xterm alone; with it off, no
    answer passes and auto keeps half blocks.

Every wait polls for what must show, with generous limits; none measures
time. Usage: terminal_graphics.py script|xterm|kitty|tmux-on|tmux-off PROGRAM SOURCE_DIR
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(77)


# ---------------------------------------------------------------- frames


def frame_rgb(screen):
    table = [bytes(c) for c in screen.palette]
    return b"".join(table[p] for p in screen.pixels)


def headless_frames(program, sample, work, name, prefix, count=256):
    """The distinct mode 13h frames (320x200 RGB bytes) of `count`
    refreshes after the keys of `prefix`: with the phase's 256 steps, every
    frame the wave shows."""
    keys = prefix + ",wait:1,snap" * count + ",Esc"
    run = h.run_vague(program, work, name, [sample], keys=keys, timeout=240)
    frames = []
    seen = set()
    for s in run.snaps:
        if s.mode != 19:
            continue
        rgb = frame_rgb(s)
        if rgb not in seen:
            seen.add(rgb)
            frames.append(rgb)
    return frames


def source_row(y, scale):
    return y * 5 // (6 * scale)


def read_ppm(data):
    """Width, height and RGB bytes of a binary PPM (P6, 8 bits)."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit P6 PPM")
    width, height = int(fields[1]), int(fields[2])
    at += 1
    return width, height, data[at:at + width * height * 3]


def to_ppm(path):
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                         check=True, timeout=60).stdout
    return read_ppm(out)


def reduce(width, rgb, x0, y0, scale):
    """The 320x200 frame a picture of 320k x 240k at (x0, y0) shows, taken
    from the first output row of each picture row and the first column of
    each pixel, and the largest difference of any output pixel from the
    pixel it repeats (0 for a picture placed and scaled exactly)."""
    rows = []
    for r in range(200):
        y = y0 + (r * 6 * scale + 4) // 5
        line = rgb[(y * width + x0) * 3:(y * width + x0 + 320 * scale) * 3]
        rows.append(b"".join(line[x * scale * 3:x * scale * 3 + 3] for x in range(320)))
    frame = b"".join(rows)
    worst = 0
    for y in range(240 * scale):
        want = rows[source_row(y, scale)]
        start = ((y0 + y) * width + x0) * 3
        got = rgb[start:start + 320 * scale * 3]
        if scale > 1:
            got_reduced = b"".join(got[x * scale * 3:x * scale * 3 + 3] for x in range(320))
            # Every repeated column as its first.
            for k in range(1, scale):
                other = b"".join(got[(x * scale + k) * 3:(x * scale + k) * 3 + 3]
                                 for x in range(320))
                if other != got_reduced:
                    worst = max(worst, max(abs(a - b) for a, b in zip(other, got_reduced)))
            got = got_reduced
        if got != want:
            worst = max(worst, max(abs(a - b) for a, b in zip(got, want)))
    return frame, worst


def match(frame, frames, tolerance):
    """The index of a frame within `tolerance` per component, or None."""
    probe = [slice(r * 960, r * 960 + 960) for r in (0, 57, 123, 199)]
    for i, f in enumerate(frames):
        if tolerance == 0:
            if f == frame:
                return i
            continue
        if any(max(abs(a - b) for a, b in zip(frame[s], f[s])) > tolerance for s in probe):
            continue
        if max(abs(a - b) for a, b in zip(frame, f)) <= tolerance:
            return i
    return None


# ---------------------------------------------------------------- script(1)


SIXEL = re.compile(rb"\x1b\[(\d+);(\d+)H(\x1bP0;1;0q.*?\x1b\\)", re.S)


def test_script(program, source_dir):
    for tool in ("script", "sixel2png", "convert"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    check = h.Checker("terminal_graphics script")
    sample = os.path.join(source_dir, "examples", "sample.pcx")
    with tempfile.TemporaryDirectory() as work:
        before = headless_frames(program, sample, work, "before", "Enter")
        after = headless_frames(program, sample, work, "after", "Enter,Right,Right,Right,Right")
        log = os.path.join(work, "typescript")
        keys = "Enter,wait:60,Right,Right,Right,Right,wait:60,Esc"
        command = ("stty cols 100 rows 40; exec " +
                   " ".join(shlex.quote(a) for a in [program, "--display=terminal",
                                                     "--graphics=sixel", f"--keys={keys}",
                                                     sample]))
        env = dict(os.environ, TERM="xterm-256color")
        env.pop("TMUX", None)
        with open(os.devnull, "rb") as null:
            proc = subprocess.run(["script", "-qfec", command, log], stdin=null,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                  timeout=120)
        check.equal("run", "exit status", proc.returncode, 0)
        with open(log, "rb") as f:
            out = f.read()
        pictures = SIXEL.findall(out)
        check.true("run", f"at least two pictures (got {len(pictures)})", len(pictures) >= 2)
        if len(pictures) < 2:
            check.finish()
        # 100x39 cells of 8x16 (no pixel size told): 640x480 at cell 11, row 5.
        check.true("place", "every picture at row 5, column 11",
                   all((r, c) == (b"5", b"11") for r, c, _ in pictures))
        def decode(case, picture):
            path = os.path.join(work, case.replace(" ", "-"))
            with open(path + ".six", "wb") as f:
                f.write(picture)
            subprocess.run(["sixel2png", "-i", path + ".six", "-o", path + ".png"], check=True,
                           timeout=60)
            width, height, rgb = to_ppm(path + ".png")
            check.equal(case, "size", (width, height), (640, 480))
            if (width, height) != (640, 480):
                return None
            frame, worst = reduce(width, rgb, 0, 0, 2)
            check.true(case, f"pixels repeat in the 4:3 pattern (off by {worst})", worst <= 1)
            return frame

        # The first pictures may show the screen being set up (mode 13h
        # before its palette and picture); one of the early ones is a frame
        # of the default wave.
        found = False
        for n in range(1, max(2, len(pictures) // 2)):
            frame = decode(f"picture {n}", pictures[n][2])
            if frame is not None and match(frame, before, 1) is not None:
                found = True
                break
        check.true("early pictures", "one is a frame of the headless host within one step",
                   found)
        frame = decode("last picture", pictures[-1][2])
        if frame is not None:
            check.true("last picture", "a frame of the headless host within one step",
                       match(frame, after, 1) is not None)
            check.true("last picture", "the arrows changed the wave",
                       match(frame, before, 1) is None)
        tail = out[out.rfind(pictures[-1][2]) + len(pictures[-1][2]):]
        for what, seq in (("the picture cleared", b"\x1b[2J"), ("the cursor shown", b"\x1b[?25h"),
                          ("the normal screen back", b"\x1b[?1049l")):
            check.true("end", what, seq in tail)
    check.finish()


# ---------------------------------------------------------------- X

GREEN = bytes((0, 255, 0))


class Xvfb:
    def __init__(self, width, height):
        self.proc, self.display = h.start_xvfb(width, height)
        if not self.proc:
            skip("Xvfb did not start")

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("TMUX", None)
        env["ASAN_OPTIONS"] = "halt_on_error=1:detect_leaks=0"
        env.update(extra)
        return env

    def run(self, *args):
        return subprocess.run(list(args), env=self.env(), capture_output=True, timeout=60)

    def shot(self, work):
        path = os.path.join(work, "shot.ppm")
        self.run("import", "-window", "root", "-depth", "8", path)
        with open(path, "rb") as f:
            return read_ppm(f.read())

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def picture_region(width, height, rgb):
    """The bounding box of what is not green inside the green area."""
    green = [i // 3 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == GREEN]
    if not green:
        return None
    gx = [i % width for i in green]
    gy = [i // width for i in green]
    x0, x1, y0, y1 = min(gx), max(gx), min(gy), max(gy)
    px, py = [], []
    for y in range(y0, y1 + 1):
        row = rgb[(y * width + x0) * 3:(y * width + x1 + 1) * 3]
        for x in range(0, len(row), 3):
            if row[x:x + 3] != GREEN:
                px.append(x0 + x // 3)
                py.append(y)
    if not px:
        return (x0, y0, 0, 0)
    return (min(px), min(py), max(px) - min(px) + 1, max(py) - min(py) + 1)


def shown_frame(x, work, sets, tolerance, timeout=60):
    """Polls screenshots until the picture matches a frame of one of
    `sets`; returns (set index, region) or (None, last region)."""
    end = time.monotonic() + timeout
    region = None
    while time.monotonic() < end:
        width, height, rgb = x.shot(work)
        region = picture_region(width, height, rgb)
        if region and region[2] > 0 and region[2] * 3 == region[3] * 4 and region[2] % 320 == 0:
            scale = region[2] // 320
            frame, worst = reduce(width, rgb, region[0], region[1], scale)
            if worst <= tolerance:
                for n, frames in enumerate(sets):
                    if match(frame, frames, tolerance) is not None:
                        return n, region
        time.sleep(0.3)
    return None, region


def test_terminal(which, program, source_dir, tmux=None):
    """`tmux`: None, or "on" / "off" for tmux's allow-passthrough."""
    tools = ["Xvfb", "import", "convert", "xdotool", which] + (["tmux"] if tmux else [])
    for tool in tools:
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    check = h.Checker(f"terminal_graphics {which}" + (f" in tmux, passthrough {tmux}" if tmux else ""))
    sample = os.path.join(source_dir, "examples", "sample.pcx")
    tolerance = 1 if which == "xterm" else 0
    with tempfile.TemporaryDirectory() as work:
        before = headless_frames(program, sample, work, "before", "Enter")
        after = headless_frames(program, sample, work, "after", "Enter,Right,Right,Right,Right")
        x = Xvfb(1280, 1024)
        try:
            status = os.path.join(work, "status")
            shell = os.path.join(work, "run.sh")
            with open(shell, "w") as f:
                f.write(f"stty -g >{shlex.quote(status)}.stty-before\n"
                        f"{shlex.quote(program)} --display=terminal --graphics=auto "
                        f"--keys=Enter {shlex.quote(sample)} 2>{shlex.quote(status)}.err\n"
                        f"echo $? >{shlex.quote(status)}.tmp\n"
                        f"stty -g >{shlex.quote(status)}.stty-after\n"
                        f"mv {shlex.quote(status)}.tmp {shlex.quote(status)}\n"
                        "exec sleep 600\n")
            inner = ["sh", shell]
            if tmux:
                os.environ["TMUX_TMPDIR"] = work  # a server of our own
                conf = os.path.join(work, "tmux.conf")
                with open(conf, "w") as f:
                    f.write(f"set -g allow-passthrough {tmux}\nset -g escape-time 0\n"
                            "set -g status off\n")
                socket = f"vague-graphics-{os.getpid()}"
                tm = ["tmux", "-L", socket, "-f", conf]
                inner = tm + ["new-session", f"sh {shlex.quote(shell)}"]
            if which == "xterm":
                argv = ["xterm", "-ti", "vt340", "-geometry", "120x45+0+0", "-bg", "#00ff00",
                        "-fg", "black", "-title", "vague-graphics", "-e"] + inner
                env = x.env(TERM="xterm")
            else:
                argv = ["kitty", "-o", "background=#00ff00", "-o", "foreground=#000000",
                        "-o", "cursor_blink_interval=0", "-o", "cursor=#000000", "-o", "window_padding_width=0",
                        "-o", "initial_window_width=1000", "-o", "initial_window_height=700",
                        "-o", "remember_window_size=no", "-T", "vague-graphics"] + inner
                env = x.env(LIBGL_ALWAYS_SOFTWARE="1", TERM="xterm-kitty")
            term = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, cwd=work)
            try:
                if tmux == "off":
                    # Nothing passes through: no answer, half blocks.
                    blocks = False
                    end = time.monotonic() + 60
                    while not blocks and time.monotonic() < end:
                        screen = x.run(*tm, "capture-pane", "-p").stdout.decode("utf-8", "replace")
                        blocks = "\u2580" in screen
                        time.sleep(0.3)
                    check.true("blocks", "auto chose half blocks", blocks)
                    x.run(*tm, "send-keys", "Escape")
                    end = time.monotonic() + 60
                    while not os.path.exists(status) and time.monotonic() < end:
                        time.sleep(0.2)
                    with open(status) if os.path.exists(status) else open(os.devnull) as f:
                        check.equal("end", "exit status", f.read().strip(), "0")
                    check.finish()
                got, region = shown_frame(x, work, [before, after], tolerance, timeout=90)
                if got is None and term.poll() is not None and which == "kitty":
                    skip("kitty does not start here: " +
                         term.stderr.read().decode("utf-8", "replace")[-300:])
                check.true("picture", f"a frame of the default wave at 4:3 (region {region})",
                           got == 0)
                if region and region[2]:
                    check.true("picture", "the largest 4:3 picture: 640x480",
                               region[2:] == (640, 480))
                window = x.run("xdotool", "search", "--name", "vague-graphics").stdout.split()
                check.true("keys", "the window is found", bool(window))
                if window:
                    x.run("xdotool", "windowfocus", "--sync", window[0])
                    x.run("xdotool", "key", "--delay", "30", "Right", "Right", "Right", "Right")
                    got, _ = shown_frame(x, work, [after], tolerance, timeout=60)
                    check.true("keys", "Right changes the wave", got == 0)
                    x.run("xdotool", "key", "Escape")
                end = time.monotonic() + 60
                while not os.path.exists(status) and time.monotonic() < end:
                    time.sleep(0.2)
                with open(status) if os.path.exists(status) else open(os.devnull) as f:
                    check.equal("end", "exit status", f.read().strip(), "0")
                if os.path.exists(status):
                    with open(status + ".stty-before") as a, open(status + ".stty-after") as b:
                        check.equal("end", "line settings", b.read(), a.read())
                time.sleep(0.5)  # the shell's screen drawn after the program's
                width, height, rgb = x.shot(work)
                region = picture_region(width, height, rgb)
                # Only the shell's black text on green is left.
                left = 0
                if region:
                    rx, ry, rw, rh = region
                    for yy in range(ry, ry + rh):
                        row = rgb[(yy * width + rx) * 3:(yy * width + rx + rw) * 3]
                        for i in range(0, len(row), 3):
                            px = row[i:i + 3]
                            if px != GREEN and px != b"\0\0\0":
                                left += 1
                check.equal("end", "picture pixels left", left, 0)
            finally:
                if tmux:
                    x.run(*tm, "kill-server")
                term.kill()
                term.wait(timeout=10)
        finally:
            x.stop()
    check.finish()


def main():
    which, program, source_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    if which == "script":
        test_script(program, source_dir)
    elif which.startswith("tmux-"):
        test_terminal("xterm", program, source_dir, tmux=which[5:])
    else:
        test_terminal(which, program, source_dir)


if __name__ == "__main__":
    main()

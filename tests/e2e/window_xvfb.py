#!/usr/bin/env python3
"""The window host on a virtual X server (Xvfb), driven with xdotool and
seen through ImageMagick's import: the start screen in text mode, its cells
compared dot by dot with the glyphs of the system's console font; the
animation at 4:3 with its rows shifted by the wave, letter-boxed in a wide
window; an arrow key that changes the wave; F12's screenshot; Esc ending
the run with exit code 0; Ctrl+C (and SIGTERM, SIGHUP, SIGQUIT) ending it
by the signal after the exit echo; a key script
typed as the user would, then the user's own keys; the X server killed, the
window's connection killed and the window destroyed from outside, each
ending the run with 129, a message and the exit echo; a fatal report echoed to the terminal; no display, a clear
error.

Nothing waits for a time and then asserts: what must show on screen is
polled for, with generous limits, and the limits only bound the wait.

Usage: window_xvfb.py PROGRAM SOURCE_DIR [PICTURE]
Without PICTURE a test picture is made (thin stripes that differ from
column to column, so that every shift shows).
"""

import gzip
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

FONT_DIRS = ["/usr/share/consolefonts", "/usr/share/kbd/consolefonts",
             "/usr/lib/kbd/consolefonts"]
# The 16 text colours of the VGA BIOS's palette, widened from 6 bits.
TEXT_COLOURS = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
                (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
                (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(77)


# ---------------------------------------------------------------- the X side


class Xvfb:
    def __init__(self, width, height):
        self.proc, self.display = h.start_xvfb(width, height)
        if not self.proc:
            skip("Xvfb did not start")

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("WAYLAND_DISPLAY", None)
        # SDL, X and Mesa keep a few allocations to the end of the process.
        env["ASAN_OPTIONS"] = "halt_on_error=1:detect_leaks=0"
        env.update(extra)
        return env

    def run(self, *args, check=False):
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True,
                              check=check, timeout=30)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def find_window(x, name_pattern, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        r = x.run("xdotool", "search", "--onlyvisible", "--name", name_pattern)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    return None


def resize(x, window, width, height):
    # At the top left, so that the screen does not cut the screenshot.
    x.run("xdotool", "windowmove", window, "0", "0")
    x.run("xdotool", "windowsize", window, str(width), str(height))
    end = time.time() + 5
    while time.time() < end:
        r = x.run("xdotool", "getwindowgeometry", window)
        if f"Geometry: {width}x{height}" in r.stdout:
            break
        time.sleep(0.05)
    time.sleep(0.4)  # a refresh or two to redraw


def key(x, window, *names):
    x.run("xdotool", "windowfocus", "--sync", window)
    x.run("xdotool", "key", "--delay", "30", *names)


class Shot:
    """A screenshot of a window: width, height and rows of (r, g, b)."""

    def __init__(self, x, window):
        data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=x.env(),
                              capture_output=True, timeout=30).stdout
        # P6 <width> <height> <max>\n then the pixels.
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        pos += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("import gave no 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = data[pos:]

    def at(self, px, py):
        i = (py * self.width + px) * 3
        return tuple(self.data[i:i + 3])

    def sample(self, left, top, width, height, columns, rows):
        """The colour at the centre of each of columns x rows cells of the
        rectangle: the centre of each pixel of a picture scaled into it."""
        out = []
        for y in range(rows):
            py = top + int((y + 0.5) * height / rows)
            out.append([self.at(left + int((x + 0.5) * width / columns), py)
                        for x in range(columns)])
        return out


# ---------------------------------------------------------------- text mode


def load_font():
    """default8x16 from the installed console fonts: glyph bitmaps and the
    glyph of each Unicode character (its PSF Unicode table)."""
    for folder in FONT_DIRS:
        path = os.path.join(folder, "default8x16.psf.gz")
        if os.path.exists(path):
            data = gzip.open(path).read()
            break
    else:
        skip("console-data's default8x16 font is not installed")
    if data[:2] != b"\x36\x04" or not data[2] & 2:
        raise ValueError("default8x16 is not a PSF1 font with a Unicode table")
    height = data[3]
    count = 512 if data[2] & 1 else 256
    glyphs = [data[4 + g * height:4 + (g + 1) * height] for g in range(count)]
    table = {}
    pos = 4 + count * height
    for g in range(count):
        in_sequence = False
        while True:
            v = data[pos] | data[pos + 1] << 8
            pos += 2
            if v == 0xFFFF:
                break
            if v == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                table.setdefault(chr(v), g)
    return glyphs, table


def expected_text_dots(screen, glyphs, table):
    """The 720x400 dots of a text snapshot as a VGA draws them: 9-dot
    cells, the ninth column repeating the eighth for C0h-DFh."""
    dots = [[None] * 720 for _ in range(400)]
    for row in range(25):
        for col in range(80):
            ch = screen.text[row][col]
            attr = screen.attr[row][col]
            fg, bg = TEXT_COLOURS[attr & 15], TEXT_COLOURS[(attr >> 4) & 7]
            glyph = glyphs[table[ch]] if ch != " " else bytes(16)
            try:
                byte = ch.encode("cp437")[0]
            except UnicodeEncodeError:
                byte = 0
            line_graphics = 0xC0 <= byte <= 0xDF
            for y in range(16):
                bits = glyph[y]
                for x in range(8):
                    dots[row * 16 + y][col * 9 + x] = fg if bits & (0x80 >> x) else bg
                dots[row * 16 + y][col * 9 + 8] = fg if line_graphics and bits & 1 else bg
    return dots


def check_text_screen(check, shot, screen, glyphs, table, case="text mode"):
    if not check.true(case, f"the window is 4:3 (got {shot.width}x{shot.height})",
                      shot.width * 3 == shot.height * 4):
        return
    got = shot.sample(0, 0, shot.width, shot.height, 720, 400)
    want = expected_text_dots(screen, glyphs, table)
    cursor_col, cursor_row = screen.cursor
    wrong = []
    for y in range(400):
        for x in range(720):
            if y // 16 == cursor_row and x // 9 == cursor_col:
                continue  # the cursor blinks
            if got[y][x] != want[y][x]:
                wrong.append((x, y))
    if wrong:
        x, y = wrong[0]
        check.fail(case, f"{len(wrong)} of 288000 dots differ from the font's glyphs; first at "
                   f"cell ({x // 9}, {y // 16}) dot ({x % 9}, {y % 16}): got {got[y][x]}, "
                   f"want {want[y][x]} ('{screen.text[y // 16][x // 9]}')")
    # The start screen has text: a blank window would match a blank screen.
    lit = sum(1 for row in want for dot in row if dot != (0, 0, 0))
    check.true(case, "the screen shows text", lit > 2000)


# ---------------------------------------------------------------- mode 13h


def row_shifts(frame, picture, fill_rgb, rgb):
    """For each row of a sampled 320x200 frame, the shift that turns the
    picture's row into it (None when no shift from -60 to 60 does)."""
    shifts = []
    for r in range(200):
        got = frame[r]
        src = [rgb[v] for v in picture[r * 320:(r + 1) * 320]]
        best, best_wrong = None, 3  # a sampling slip or two is let pass
        for s in range(-60, 61):
            if s >= 0:
                line = [fill_rgb] * s + src[:320 - s]
            else:
                line = src[-s:] + [fill_rgb] * (-s)
            wrong = sum(1 for a, b in zip(line, got) if a != b)
            if wrong < best_wrong:
                best, best_wrong = s, wrong
        shifts.append(best)
    return shifts


def wave_phase(shifts, amplitude, frequency):
    """The phase at which the wave of these settings gives these shifts."""
    table = h.wave_table(amplitude, frequency)
    for p in range(256):
        if all(shifts[r] == table[(p + r) & 255] for r in range(200)):
            return p
    return None


def check_wave(check, case, shot, rect, picture, amplitude):
    pixels, palette, fill = picture
    rgb = h.expand_dac(palette)
    frame = shot.sample(*rect, 320, 200)
    shifts = row_shifts(frame, pixels, rgb[fill], rgb)
    if not check.true(case, f"every row is the picture's row shifted (unmatched rows: "
                      f"{[r for r, s in enumerate(shifts) if s is None][:10]})",
                      None not in shifts):
        return None
    check.true(case, f"the rows are shifted by different amounts (got {sorted(set(shifts))})",
               len(set(shifts)) > 20)
    phase = wave_phase(shifts, amplitude, 2)
    check.true(case, f"the shifts are the wave of amplitude {amplitude} at some phase "
               f"(shifts of the first rows: {shifts[:12]})", phase is not None)
    return phase


def check_bars(check, case, shot, rect):
    left, top, width, height = rect
    bad = 0
    for y in range(0, shot.height, 7):
        for x in list(range(0, left, 5)) + list(range(left + width, shot.width, 5)):
            if shot.at(x, y) != (0, 0, 0):
                bad += 1
    check.true(case, f"black bars beside the 4:3 picture ({bad} samples not black)", bad == 0)


# ---------------------------------------------------------------- the runs


class Quiet(h.Checker):
    def fail(self, case, message):
        self.failures.append((case, message))


def settled(check, attempt, timeout=15.0):
    """Runs attempt(checker) until it passes or the time is up (a loaded
    machine may take a moment to redraw or take a key), then reports the
    last try's failures. Returns what the last try returned."""
    end = time.time() + timeout
    while True:
        trial = Quiet("trial")
        result = attempt(trial)
        if not trial.failures or time.time() > end:
            for case, message in trial.failures:
                check.fail(case, message)
            return result
        time.sleep(0.2)


def until(condition, timeout=15.0):
    """Polls condition() until it holds or the time is up; returns whether
    it held. The limit only bounds the wait: callers assert the outcome."""
    end = time.time() + timeout
    while not condition():
        if time.time() > end:
            return False
        time.sleep(0.05)
    return True


class Vague:
    def __init__(self, x, program, work, args, options=(), **env):
        self.stdout_path = os.path.join(work, "stdout.txt")
        self.stderr_path = os.path.join(work, "stderr.txt")
        # A home of the test's own, so that no screenshot lands in the
        # user's pictures folder: without a setting there, F12 saves in the
        # current folder.
        env.setdefault("HOME", work)
        env.setdefault("XDG_CONFIG_HOME", os.path.join(work, "no-config"))
        self.proc = subprocess.Popen(
            [program, "--display=window"] + list(options) + ["--"] + args, cwd=work,
            env=x.env(**env), stdin=subprocess.DEVNULL, stdout=open(self.stdout_path, "wb"),
            stderr=open(self.stderr_path, "wb"))

    def wait(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return "still running"

    def stdout(self):
        return open(self.stdout_path, "rb").read().decode("utf-8", "replace")

    def stderr(self):
        return open(self.stderr_path, "rb").read().decode("utf-8", "replace")


def check_key_script(check, x, program, work, picture_path, picture):
    """--keys in a window: the script's keys are typed as the user's would
    be, its waits count refreshes, and when it is used up the run goes on
    with the user's keys."""
    run = Vague(x, program, work, [picture_path],
                options=["--keys=Enter,wait:5,Right,wait:5,Left,wait:5,Esc"])
    status = run.wait()
    check.equal("key script", "a scripted run ends by itself, with Esc's status", status, 0)
    check.equal("key script", "nothing on standard error", run.stderr(), "")

    # A shorter script: through the start screen and one Right, then the
    # user's keys.
    run = Vague(x, program, work, [picture_path], options=["--keys=Enter,wait:3,Right"])
    window = find_window(x, "^vague")
    if not check.true("key script", "a window opens", window):
        run.wait(1)
        return
    resize(x, window, 640, 480)
    settled(check, lambda c: check_wave(c, "key script: Right", Shot(x, window),
                                        (0, 0, 640, 480), picture, 35))
    check.equal("key script", "the run goes on after the script (status so far)",
                run.proc.poll(), None)
    key(x, window, "Right")
    settled(check, lambda c: check_wave(c, "key script: the user's Right", Shot(x, window),
                                        (0, 0, 640, 480), picture, 40))
    key(x, window, "Escape")
    check.equal("key script", "exit status after the user's Esc", run.wait(), 0)


def check_display_loss(check, program, work, picture_path, picture):
    """The display goes away under a running window: the X server is killed
    (at the start screen, and during the animation), the window's client is
    killed from outside (xdotool windowkill, as xkill does), or another
    client destroys the window (xdotool windowclose). Each run ends with
    129, a line on standard error and the exit echo."""
    message = "vague: the display closed"
    start_lines = "Pressez une touche"

    def lost(case, run, echo):
        status = run.wait()
        check.equal(case, "exit status", status, 129)
        check.true(case, f"a message on standard error (got {run.stderr()!r})",
                   run.stderr().startswith(message) and run.stderr().count("\n") == 1)
        if echo is not None:
            check.true(case, f"the exit echo on standard output (got {run.stdout()!r})",
                       echo in run.stdout())

    # The server killed at the start screen (text mode).
    x = Xvfb(1024, 768)
    run = Vague(x, program, work, [picture_path])
    window = find_window(x, "^vague")
    check.true("X server killed", "a window opens", window)
    x.proc.kill()
    x.proc.wait()
    lost("X server killed", run, start_lines)

    # The server killed during the animation, while frames are being sent.
    x = Xvfb(1024, 768)
    run = Vague(x, program, work, [picture_path], options=["--keys=Enter"])
    window = find_window(x, "^vague")
    if check.true("X server killed in mode 13h", "a window opens", window):
        resize(x, window, 640, 480)
        settled(check, lambda c: check_wave(c, "X server killed in mode 13h", Shot(x, window),
                                            (0, 0, 640, 480), picture, 30))
    x.proc.kill()
    x.proc.wait()
    lost("X server killed in mode 13h", run, None)

    # The window's connection killed, at the prompt with text typed.
    x = Xvfb(1024, 768)
    try:
        run = Vague(x, program, work, [], options=['--keys="abc"'])
        window = find_window(x, "^vague")
        if check.true("window killed", "a window opens", window):
            def shows_text(c):
                shot = Shot(x, window)
                lit = any(p != (0, 0, 0) for row in shot.sample(0, 0, shot.width, shot.height,
                                                                  160, 100) for p in row)
                c.true("window killed", "the window shows the prompt", lit)

            settled(check, shows_text)
            x.run("xdotool", "windowkill", window)
        lost("window killed", run, "abc")
        lines = run.stdout().splitlines()
        field = next((lines[i + 1] for i, line in enumerate(lines[:-1])
                      if line.startswith("Entrez le nom")), None)
        check.equal("window killed", "the prompt's field, echoed", field, "abc")

        # The window destroyed by another client (the connection stays).
        run = Vague(x, program, work, [], options=['--keys="xyz"'])
        window = find_window(x, "^vague")
        if check.true("window destroyed", "a window opens", window):
            x.run("xdotool", "windowclose", window)
        status = run.wait()
        check.equal("window destroyed", "exit status", status, 129)
        check.equal("window destroyed", "the message on standard error", run.stderr(),
                    "vague: the window was destroyed from outside\n")
        lines = run.stdout().splitlines()
        field = next((lines[i + 1] for i, line in enumerate(lines[:-1])
                      if line.startswith("Entrez le nom")), None)
        check.equal("window destroyed", "the prompt's field, echoed", field, "xyz")
    finally:
        x.stop()


class RootWatch:
    """xev on the root window's substructure, read line by line as it
    comes (line-buffered through stdbuf). A mark is a probe window of a
    second xev, made and destroyed, and waited for until the watcher has
    reported both: every event before the mark has then been read, so
    nothing is left to a fixed sleep."""

    def __init__(self, x):
        self.x = x
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                     env=x.env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, errors="replace")
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line)

    def mark(self, timeout=10):
        """The lines where a probe's creation and its destruction are
        reported; None when the watcher reported none. A probe made before
        the watcher listens goes unseen: another one is made then."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            seen = self._probe(min(1.0, deadline - time.monotonic()), deadline)
            if seen is not None:
                return seen
        return None

    def _find(self, start, event, window, until):
        # X servers hand out the same ids again: only what came after
        # `start` counts.
        while time.monotonic() < until:
            with self.lock:
                lines = self.lines[start:]
            for i in range(1, len(lines)):
                if lines[i - 1].startswith(event) and f"window {window}" in lines[i]:
                    return start + i
            time.sleep(0.02)
        return None

    def _probe(self, wait, deadline):
        with self.lock:
            start = len(self.lines)
        probe = subprocess.Popen(["stdbuf", "-oL", "xev", "-geometry", "10x10"], env=self.x.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            first = probe.stdout.readline()  # "Outer window is 0x..., inner window is ..."
            words = first.replace(",", " ").split()
            if len(words) < 4 or not words[3].startswith("0x"):
                return None
            window = words[3]
            created = self._find(start, "CreateNotify", window + ",", time.monotonic() + wait)
        finally:
            probe.kill()
            probe.wait()
        if created is None:
            return None
        destroyed = self._find(created, "DestroyNotify", window, deadline)
        return None if destroyed is None else (created, destroyed)

    def windows_between(self, before, after):
        """The creation and mapping events after mark `before` was
        destroyed and before mark `after` was made."""
        with self.lock:
            lines = self.lines[before[1] + 1:after[0] - 1]
        return [e.strip().splitlines()[0] for e in "".join(lines).split("\n\n")
                if "CreateNotify" in e or "MapNotify" in e]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def main():
    program, source_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    check = h.Checker("window_xvfb")
    work = tempfile.mkdtemp(prefix="vague-window-")
    x = Xvfb(1600, 1200)
    try:
        if len(sys.argv) > 3:
            picture_path = os.path.abspath(sys.argv[3])
        else:
            # Line-drawing characters in the name, which the start screen
            # shows: the ninth column of C4h and DBh repeats the eighth,
            # that of B0h does not.
            picture_path = os.path.join(work, "stripes─█░.pcx")
            h.write_file(picture_path, h.pcx_file(h.test_picture(), h.test_palette()))
        name = os.path.basename(picture_path)
        with open(picture_path, "rb") as f:
            _, _, pixels, palette = h.decode_pcx(f.read())
        picture = (pixels, palette, h.darkest_colour(palette))
        glyphs, table = load_font()

        # The start screen as the headless host sees it, for the text check.
        ref = h.run_vague(program, work, "reference", [picture_path], keys="snap,Esc")
        if not check.true("reference", f"a headless snapshot of the start screen "
                          f"(status {ref.status}, {ref.stderr.strip()})",
                          ref.snaps and ref.snaps[0].mode == 3):
            check.finish()
        start_screen = ref.snaps[0]

        # F12 below saves in the pictures folder that xdg-user-dir names,
        # when it is installed.
        config = os.path.join(work, "config")
        pictures = os.path.join(work, "Bilder")
        os.makedirs(config, exist_ok=True)
        os.makedirs(pictures, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Bilder"\n')
        shot_dir = pictures if shutil.which("xdg-user-dir") else work
        run = Vague(x, program, work, [picture_path], XDG_CONFIG_HOME=config)
        window = find_window(x, "^vague")
        if not check.true("window", "a window opens", window):
            run.wait(1)
            check.finish()
        title = x.run("xdotool", "getwindowname", window).stdout.strip()
        check.true("window", f"the title names the program and the picture (got '{title}')",
                   title.startswith("vague") and name in title)

        # Text mode, at a size where every dot is at least 2x2 pixels.
        resize(x, window, 1440, 1080)
        settled(check, lambda c: check_text_screen(c, Shot(x, window), start_screen, glyphs,
                                                   table))

        # Any key: mode 13h, the wave.
        key(x, window, "space")
        time.sleep(0.5)
        resize(x, window, 960, 720)
        def animation(c, case):
            shot = Shot(x, window)
            c.true(case, f"the window is 4:3 (got {shot.width}x{shot.height})",
                   (shot.width, shot.height) == (960, 720))
            return check_wave(c, case, shot, (0, 0, 960, 720), picture, 30)

        first = settled(check, lambda c: animation(c, "animation"))
        later = []

        def travelled():
            later.append(animation(Quiet("trial"), "animation later"))
            return later[-1] is not None and later[-1] != first

        check.true("animation", f"the wave travels (phase {first}, then {later[-1:]})",
                   first is not None and until(travelled))

        # A wide window: the picture in the centred 4:3 rectangle.
        resize(x, window, 1200, 600)
        rect = (200, 0, 800, 600)

        def letter_box(c):
            shot = Shot(x, window)
            check_bars(c, "letter-box", shot, rect)
            check_wave(c, "letter-box", shot, rect, picture, 30)

        settled(check, letter_box)

        # Right: amplitude 35 in the next screenshot.
        key(x, window, "Right")
        settled(check, lambda c: check_wave(c, "after Right", Shot(x, window), rect, picture, 35))

        # F12: a PNG of the 4:3 picture in the pictures folder, its name on
        # standard error, not a key for the program.
        key(x, window, "F12")
        until(lambda: "screenshot saved" in run.stderr())
        shots = [f for f in os.listdir(shot_dir) if f.startswith("vague-") and f.endswith(".png")]
        if check.true("F12", f"one screenshot file in {shot_dir} (got {shots})", len(shots) == 1):
            saved = os.path.join(shot_dir, shots[0])
            check.true("F12", f"the file named on standard error ({run.stderr()!r})",
                       f"screenshot saved as {saved if shot_dir != work else shots[0]}\n"
                       in run.stderr())
            with open(saved, "rb") as f:
                head = f.read(24)
            w = int.from_bytes(head[16:20], "big")
            hgt = int.from_bytes(head[20:24], "big")
            check.true("F12", f"a PNG at 4:3 (got {w}x{hgt})",
                       head[:8] == b"\x89PNG\r\n\x1a\n" and w * 3 == hgt * 4)
        settled(check, lambda c: check_wave(c, "after F12", Shot(x, window), rect, picture, 35))

        key(x, window, "Escape")
        status = run.wait()
        check.equal("Esc", "exit status", status, 0)

        # The host's own keys never reach the program: at the prompt, where
        # the line editor would enter any other key as a character.
        typed = h.run_vague(program, work, "typed", [], keys='"abéàc",wait:1,snap,Esc')
        run = Vague(x, program, work, [])
        window = find_window(x, "^vague")
        if check.true("host keys", "a window opens for the prompt", window):
            resize(x, window, 1440, 1080)
            key(x, window, "a", "b")
            # Characters that a US keyboard lacks, as text input gives them
            # (xdotool lends them a spare key): code page 437 in the field.
            x.run("xdotool", "type", "--delay", "50", "éà")
            key(x, window, "c")
            # Each key redrew only the rows it changed: the window now shows
            # what a headless run shows after the same keys.
            if typed.snaps:
                settled(check, lambda c: check_text_screen(c, Shot(x, window), typed.snaps[0],
                                                           glyphs, table, "typed at the prompt"))
            key(x, window, "F11", "F11", "alt+Return", "alt+Return", "F12", "d")
            # The screenshot is taken at the next frame: Esc after it.
            until(lambda: "screenshot saved" in run.stderr())
            key(x, window, "Escape")
            status = run.wait()
            check.equal("host keys", "exit status after Esc at the prompt", status, 0)
            lines = run.stdout().splitlines()
            field = next((lines[i + 1] for i, line in enumerate(lines[:-1])
                          if line.startswith("Entrez le nom")), None)
            check.equal("host keys", "the prompt's field, echoed at the end", field, "abéàcd")
            check.true("host keys", "F12 at the prompt saved a screenshot",
                       "screenshot saved" in run.stderr())
            # No pictures folder set: the current folder.
            named = [line.split("screenshot saved as ", 1)[1] for line in
                     run.stderr().splitlines() if "screenshot saved as " in line]
            check.true("host keys", f"saved in the current folder (got {named})",
                       len(named) == 1 and "/" not in named[0]
                       and os.path.exists(os.path.join(work, named[0])))

        # Ctrl+C in the terminal, and the other signals that end a run: the
        # window closes, the echo is printed, the run ends by the signal.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            case = sig.name
            run = Vague(x, program, work, [picture_path])
            window = find_window(x, "^vague")
            check.true(case, "a window opens", window)
            run.proc.send_signal(sig)
            status = run.wait()
            check.equal(case, "ended by the signal", status, -sig)
            check.true(case, f"the start screen echoed to the terminal (got {run.stdout()!r})",
                       "Pressez une touche" in run.stdout())

        check_key_script(check, x, program, work, picture_path, picture)
        check_display_loss(check, program, work, picture_path, picture)

        # A fatal report: no window needed (none is even made: xev watches
        # the screen for new windows), the report echoed on exit.
        headless = h.run_vague(program, work, "missing", ["missing.pcx"])
        watch = RootWatch(x) if shutil.which("xev") else None
        before = watch.mark() if watch else None
        run = Vague(x, program, work, ["missing.pcx"])
        status = run.wait()
        if watch:
            after = watch.mark()
            check.true("missing file", "xev reported its probe windows before and after the run",
                       before is not None and after is not None)
            if before is not None and after is not None:
                appeared = watch.windows_between(before, after)
                check.true("missing file", f"no window appears (got {appeared})", not appeared)
            watch.stop()
        check.equal("missing file", "exit status as in a headless run", status, headless.status)
        check.true("missing file", f"the report echoed to the terminal (got "
                   f"{run.stdout()!r})", "Fichier introuvable" in run.stdout())

        # No display at all: an error, not a crash, no other host.
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        r = subprocess.run([program, "--display=window", "--", picture_path], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        check.equal("no display", "exit status", r.returncode, 69)
        check.true("no display", f"a message on standard error (got {r.stderr!r})",
                   b"cannot open a window" in r.stderr)
    finally:
        x.stop()
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()

"""Shared pieces of the end-to-end tests: running the headless program,
reading its snapshots (the JSON text screens and the palette PNGs of mode
13h), writing and decoding PCX pictures, and the expected animation frames
computed from first principles. Standard library only.
"""

import json
import math
import os
import struct
import subprocess
import sys
import zlib

# ---------------------------------------------------------------- checks


class Checker:
    """Collects failures so that one run reports every broken case."""

    def __init__(self, name):
        self.name = name
        self.failures = []

    def fail(self, case, message):
        self.failures.append(f"{case}: {message}")
        print(f"FAIL {case}: {message}", file=sys.stderr)

    def equal(self, case, what, got, expected):
        if got != expected:
            self.fail(case, f"{what}: got {got!r}, expected {expected!r}")
            return False
        return True

    def true(self, case, what, condition):
        if not condition:
            self.fail(case, what)
        return bool(condition)

    def finish(self):
        if self.failures:
            print(f"{self.name}: {len(self.failures)} failure(s)", file=sys.stderr)
            sys.exit(1)
        print(f"{self.name}: all passed")
        sys.exit(0)


# ---------------------------------------------------------------- running


class Run:
    def __init__(self, status, stdout, stderr, snaps, final):
        self.status = status
        self.stdout = stdout  # bytes
        self.stderr = stderr  # text
        self.snaps = snaps  # the numbered snapshots, in order
        self.final = final  # the final snapshot, or None


def run_vague(program, work, name, args, keys=None, options=(), cwd=None, on_terminal=False,
              timeout=60):
    """Runs the program headless with its snapshots in work/name.

    `args` is the program's own command line (after "--"), `options` extra
    host options such as "--memory=...". With `on_terminal` the program's
    standard output is a pseudo-terminal (so the program writes it onto the
    virtual screen) and the returned output is b""; None when no
    pseudo-terminal can be had.
    """
    if on_terminal:
        try:
            master, slave = os.openpty()
        except OSError:
            return None
        try:
            return _run(program, work, name, args, keys, options, cwd, slave, timeout)
        finally:
            os.close(slave)
            os.close(master)
    return _run(program, work, name, args, keys, options, cwd, None, timeout)


def _run(program, work, name, args, keys, options, cwd, stdout, timeout):
    dump = os.path.join(work, name)
    os.makedirs(dump, exist_ok=True)
    command = [program, "--display=headless", f"--dump={dump}"]
    if keys is not None:
        command.append(f"--keys={keys}")
    command += list(options)
    command.append("--")
    command += list(args)
    proc = subprocess.run(command, cwd=cwd or work, stdin=subprocess.DEVNULL,
                          stdout=stdout if stdout is not None else subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    numbered = sorted(f for f in os.listdir(dump) if f.endswith(".json") and f[:3].isdigit())
    snaps = [load_snapshot(dump, f) for f in numbered]
    final = load_snapshot(dump, "final.json") if os.path.exists(
        os.path.join(dump, "final.json")) else None
    return Run(proc.returncode, proc.stdout or b"", proc.stderr.decode("utf-8", "replace"),
               snaps, final)


# ---------------------------------------------------------------- snapshots


class TextScreen:
    def __init__(self, data):
        self.mode = 3
        self.cursor = tuple(data["cursor"])
        self.cursor_lines = tuple(data["cursor_lines"])
        self.text = data["text"]
        self.attr = [[int(row[2 * i:2 * i + 2], 16) for i in range(80)] for row in data["attr"]]


class GraphicsScreen:
    def __init__(self, pixels, palette):
        self.mode = 19
        self.pixels = pixels  # 64000 bytes, rows of 320
        self.palette = palette  # 256 (r, g, b), 8 bits each as the PNG holds them


def load_snapshot(folder, file_name):
    with open(os.path.join(folder, file_name), encoding="utf-8") as f:
        data = json.load(f)
    if data["mode"] == 3:
        return TextScreen(data)
    if data["mode"] == 19:
        width, height, pixels, palette = read_palette_png(os.path.join(folder, data["image"]))
        if (width, height) != (320, 200):
            raise ValueError(f"{data['image']}: {width}x{height}")
        return GraphicsScreen(pixels, palette)
    raise ValueError(f"{file_name}: unknown mode {data['mode']}")


def read_palette_png(path):
    """Decodes an 8-bit palette PNG: IHDR, PLTE, IDAT, the five filters."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, palette, width, height = 8, b"", None, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"{path}: bad CRC in {kind!r}")
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 3, 0):
                raise ValueError(f"{path}: not an 8-bit palette PNG")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    pixels = bytearray(width * height)
    prior = bytearray(width)
    stride = width + 1
    for y in range(height):
        filter_type = raw[y * stride]
        line = bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prior[x]
            c = prior[x - 1] if x else 0
            if filter_type == 1:
                line[x] = (line[x] + a) & 255
            elif filter_type == 2:
                line[x] = (line[x] + b) & 255
            elif filter_type == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif filter_type == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
            elif filter_type != 0:
                raise ValueError(f"{path}: filter {filter_type}")
        pixels[y * width:(y + 1) * width] = line
        prior = line
    palette = (palette or []) + [(0, 0, 0)] * (256 - len(palette or []))
    return width, height, bytes(pixels), palette


# ---------------------------------------------------------------- text screens


def blank_screen():
    return [[" "] * 80 for _ in range(25)], [[0x07] * 80 for _ in range(25)]


def put(screen, row, col, text, attr):
    """Writes `text` from (col, row) on in reading order, wrapping at 80."""
    chars, attrs = screen
    cell = row * 80 + col
    for ch in text:
        chars[cell // 80][cell % 80] = ch
        attrs[cell // 80][cell % 80] = attr
        cell += 1
    return cell


def compare_screen(check, case, got, expected_screen, cursor=None):
    """The whole text screen, cell by cell: characters and attributes."""
    if not check.true(case, f"text mode expected, got mode {getattr(got, 'mode', None)}",
                      isinstance(got, TextScreen)):
        return False
    chars, attrs = expected_screen
    ok = True
    for row in range(25):
        want_text = "".join(chars[row])
        if got.text[row] != want_text:
            check.fail(case, f"row {row} text:\n   got {got.text[row]!r}\n  want {want_text!r}")
            ok = False
        if got.attr[row] != attrs[row]:
            cols = [c for c in range(80) if got.attr[row][c] != attrs[row][c]]
            check.fail(case, f"row {row} attributes differ at columns {cols[:8]}: got "
                       f"{[f'{got.attr[row][c]:02X}' for c in cols[:8]]}, want "
                       f"{[f'{attrs[row][c]:02X}' for c in cols[:8]]}")
            ok = False
    if cursor is not None:
        ok = check.equal(case, "cursor", got.cursor, tuple(cursor)) and ok
    return ok


def report_screen(context, message, detail=None):
    """A fatal report on a cleared screen, and where it leaves the cursor."""
    screen = blank_screen()
    put(screen, 0, 0, "Erreur lors de " + context[:63] + " :", 0x0C)
    put(screen, 1, 0, "└> ", 0x0F)
    put(screen, 1, 3, message[:76] + ".", 0x07)
    if detail is None:
        return screen, (0, 3)
    put(screen, 2, 0, "(" + detail[:78] + ")", 0x0D)
    return screen, (0, 4)


# ---------------------------------------------------------------- PCX files


def pcx_header(width=320, height=200, manufacturer=10, version=5, encoding=1, bits=8, planes=1):
    header = bytearray(128)
    header[0], header[1], header[2], header[3] = manufacturer, version, encoding, bits
    struct.pack_into("<HHHHHH", header, 4, 0, 0, width - 1, height - 1, 72, 72)
    header[65] = planes
    struct.pack_into("<HH", header, 66, (width + 1) & ~1, 1)
    return bytes(header)


def pcx_encode_lines(pixels, width, height):
    """Run-length encodes rows of `width` pixels, each padded with 0 to the
    even line length: runs of up to 63, values from C0h on always as runs."""
    line_len = (width + 1) & ~1
    out = bytearray()
    for y in range(height):
        line = pixels[y * width:(y + 1) * width] + bytes(line_len - width)
        x = 0
        while x < line_len:
            n = 1
            while x + n < line_len and n < 63 and line[x + n] == line[x]:
                n += 1
            if n == 1 and line[x] < 0xC0:
                out.append(line[x])
            else:
                out += bytes((0xC0 | n, line[x]))
            x += n
    return bytes(out)


def pcx_file(pixels, palette, width=320, height=200, **header):
    """A whole PCX file: header, encoded lines, marker 12, 768-byte palette
    of 8-bit components (a list of 256 (r, g, b))."""
    flat = bytes(v for rgb in palette for v in rgb)
    return (pcx_header(width, height, **header) + pcx_encode_lines(pixels, width, height) +
            b"\x0c" + flat)


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def decode_pcx(data):
    """Decodes a 320x200 version-5, 8-bit PCX file the way a reader of the
    format does: the lines follow the 128-byte header, each decoded to its
    even length and cut to the width; the palette is the file's last 768
    bytes. Returns the pixels and the palette as the VGA DAC takes it
    (6-bit components)."""
    if data[0] != 10 or data[1] != 5 or data[2] != 1 or (data[3] * data[65]) & 255 != 8:
        raise ValueError("not a version-5 8-bit PCX")
    xmax, ymax = struct.unpack_from("<HH", data, 8)
    width, height = xmax + 1, ymax + 1
    line_len = (width + 1) & ~1
    end = len(data) - 768
    pos = 128
    pixels = bytearray()

    def next_byte():
        nonlocal pos
        if pos >= end:
            return 0
        pos += 1
        return data[pos - 1]

    for _ in range(height):
        line = bytearray()
        while len(line) < line_len:
            c = next_byte()
            if c >= 0xC0:
                line += bytes([next_byte()]) * (c & 0x3F)
            else:
                line.append(c)
        pixels += line[:width]
    palette = [tuple(v >> 2 for v in data[end + 3 * i:end + 3 * i + 3]) for i in range(256)]
    return width, height, bytes(pixels), palette


# ---------------------------------------------------------------- the wave


def round_half_away(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def wave_table(amplitude, frequency):
    """Entry i: amplitude * sin(2 pi frequency i / 256), rounded to the
    nearest integer, halves away from zero."""
    return [round_half_away(amplitude * math.sin(((i * frequency) * math.pi) * 2.0 / 256.0))
            for i in range(256)]


def wave_frame(source, table, phase, fill):
    """Row r of the frame: row r of the source shifted right by the table
    entry (phase + r) mod 256 (left when negative); the uncovered strip in
    the fill colour."""
    out = bytearray(64000)
    for row in range(200):
        s = table[(phase + row) & 255]
        src = source[row * 320:(row + 1) * 320]
        if s >= 0:
            line = bytes([fill]) * s + src[:320 - s]
        else:
            line = src[-s:] + bytes([fill]) * (-s)
        out[row * 320:(row + 1) * 320] = line
    return bytes(out)


def darkest_colour(palette):
    """The entry with the smallest R+G+B; among equal sums the lowest index
    from 1 to 255 wins, and 0 only when it is strictly the darkest."""
    sums = [sum(rgb) for rgb in palette]
    low = min(sums)
    for i in range(1, 256):
        if sums[i] == low:
            return i
    return 0


def expand_dac(palette):
    """A 6-bit DAC palette as the snapshot PNG writes it."""
    return [tuple((v << 2) | (v >> 4) for v in rgb) for rgb in palette]


def test_picture():
    """A 320x200 picture that shows every fault of a shift: thin vertical
    stripes that differ from column to column, values from C0h on (which
    the encoder must write as runs), and a band of long runs (more than 63
    equal pixels, split over several codes)."""
    pixels = bytearray(64000)
    for y in range(200):
        for x in range(320):
            if 80 <= y < 100:
                v = 0xF0 if x < 200 else 0x21  # long runs
            else:
                v = (x * 3 + (y // 5) * 11 + (37 if x % 8 == 0 else 0)) & 255
            pixels[y * 320 + x] = v
    return bytes(pixels)


def test_palette():
    """A palette without dark entries (every 6-bit sum above 100), so that
    a case can place its darkest entries where it likes; entry 250 is
    (255, 254, 3), whose components lose their two low bits in the DAC."""
    palette = [(128 + i // 2, 255 - i // 2, 64 + (i * 3) % 128) for i in range(256)]
    palette[250] = (255, 254, 3)
    return palette


# ---------------------------------------------------------------- terminal


def run_in_terminal(argv, steps, rows=25, cols=80, timeout=20):
    """Runs argv on a pseudo-terminal of rows x cols. `steps` is a list of
    (wait_for_bytes, action) pairs: when the output so far holds
    wait_for_bytes, action() runs and may return bytes to type. Returns the
    exit status and the whole output with the terminal's escape sequences
    removed, or None when no pseudo-terminal can be had."""
    import fcntl
    import pty
    import re
    import select
    import termios
    import time
    try:
        pid, fd = pty.fork()
    except OSError:
        return None
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.environ["TERM"] = "xterm-256color"
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    output = b""
    deadline = time.monotonic() + timeout
    pending = list(steps)
    while time.monotonic() < deadline:
        if pending and pending[0][0] in output:
            _, action = pending.pop(0)
            typed = action()
            if typed:
                os.write(fd, typed)
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            output += data
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    text = re.sub(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]", b"", output)
    return os.waitstatus_to_exitcode(status), text.decode("utf-8", "replace")


def start_xvfb(width, height):
    """A virtual X server of its own on the first free display number
    (Xvfb -displayfd), so that tests running side by side never meet.
    Returns (process, ":N"), or (None, None) when it does not start."""
    read, write = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                break
            number += c
    if not number.strip():
        proc.kill()
        proc.wait()
        return None, None
    return proc, ":" + number.decode().strip()

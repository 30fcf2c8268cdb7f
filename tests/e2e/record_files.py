#!/usr/bin/env python3
"""Recordings decoded by independent decoders and compared with the
machine's snapshots of the same run.

Each run types the start key and arrows, then takes a snapshot after every
refresh for a while, then Esc. The snapshots show consecutive refreshes;
the recording holds every refresh of mode 13h, so the snapshots must be a
run of consecutive recorded refreshes (the same run in every format: the
virtual clock makes the runs identical).

Usage: record_files.py PROGRAM SOURCE_DIR
"""

import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from PIL import Image  # noqa: E402

REFRESH_HZ = 25175000 / 359200
REFRESH_MS = 1000 / REFRESH_HZ
SNAPS = 24


def snapshot_rgb(snap):
    """A 320x200 graphics snapshot as RGB bytes."""
    img = Image.frombytes("P", (320, 200), snap.pixels)
    img.putpalette([c for rgb in snap.palette for c in rgb])
    return img.convert("RGB").tobytes()


def scaled(rgb, width, height):
    """What the recorder shows at width x height: column x of source column
    x * 320 // width, row y of source row y * 200 // height."""
    rows = [rgb[r * 960:(r + 1) * 960] for r in range(200)]
    out = []
    for y in range(height):
        row = rows[y * 200 // height]
        if width == 320:
            out.append(row)
        else:
            out.append(b"".join(row[(x * 320 // width) * 3:(x * 320 // width) * 3 + 3]
                                for x in range(width)))
    return b"".join(out)


def animated_frames(path):
    """Pillow's frames of an APNG or GIF: (RGB bytes, duration ms), the
    size, and the loop count."""
    img = Image.open(path)
    frames = []
    for i in range(img.n_frames):
        img.seek(i)
        frames.append((img.convert("RGB").tobytes(), img.info.get("duration", 0)))
    return frames, img.size, img.info.get("loop")


def per_refresh(frames, unit_ms):
    """The frames spread over the refreshes they cover: a frame that ends
    at time T (the delays' sum so far) ends at refresh round(T / refresh)."""
    out, total = [], 0
    for rgb, duration in frames:
        total += duration
        end = round(total / REFRESH_MS)
        out += [rgb] * (end - len(out))
    return out


def ffmpeg_rgb(path, scale=None):
    """Every frame as 320x200 RGB bytes (`scale`: "320:200" scales down by
    area means)."""
    filters = ["-vf", f"scale={scale}:flags=area"] if scale else []
    proc = subprocess.run(["ffmpeg", "-v", "error", "-i", path] + filters +
                          ["-vsync", "0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          stdout=subprocess.PIPE, check=True)
    size = 320 * 200 * 3
    return [proc.stdout[i:i + size] for i in range(0, len(proc.stdout), size)]


def ffprobe(path):
    proc = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height,r_frame_rate,avg_frame_rate,pix_fmt,"
                           "sample_aspect_ratio,display_aspect_ratio,nb_frames", "-of", "json", path],
                          stdout=subprocess.PIPE, check=True)
    return json.loads(proc.stdout)["streams"][0]


def rate(text):
    num, den = text.split("/")
    return int(num) / int(den)


def max_difference(a, b):
    return max(abs(x - y) for x, y in zip(a, b)) if a and b else 255


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def record(program, work, name, target, keys, options=(), image="sample.pcx", dump=True):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    command = [program, f"--record={os.path.join(folder, target)}"] + list(options)
    if dump:
        command += ["--display=headless", f"--dump={os.path.join(folder, 'dump')}"]
    if keys is not None:
        command.append(f"--keys={keys}")
    command += ["--", image]
    proc = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    snaps = []
    if dump:
        dump_dir = os.path.join(folder, "dump")
        numbered = sorted(f for f in os.listdir(dump_dir) if f[:1].isdigit() and
                          f.endswith(".json"))
        snaps = [h.load_snapshot(dump_dir, f) for f in numbered]
    return proc, os.path.join(folder, target), snaps


def find_run(check, case, refreshes, expected, step=1, near=None):
    """The offset at which `expected` (one frame a refresh) is a run of
    `refreshes`, looking only at every `step`-th refresh from the first."""
    for start in range(len(refreshes) - len(expected) + 1):
        if near is not None and start != near:
            continue
        if all(refreshes[start + i] == want for i, want in enumerate(expected)
               if (start + i) % step == 0):
            return start
    check.fail(case, f"the {len(expected)} snapshots are not consecutive refreshes of the "
               f"recording ({len(refreshes)} refreshes)")
    return None


def test_formats(check, program, work):
    script = ",".join(["Enter", "Right", "Up", "wait:2"] + ["snap", "wait:1"] * SNAPS + ["Esc"])
    base = None
    refresh_count = None

    # y4m first: one FRAME a refresh gives the number of refreshes recorded.
    proc, path, snaps = record(program, work, "y4m", "wave.y4m", script)
    case = "y4m"
    check.equal(case, "exit status", proc.returncode, 0)
    with open(path, "rb") as f:
        data = f.read()
    header = data[:data.index(b"\n")].decode()
    for field in ("W320", "H200", "F25175000:359200", "A5:6", "C444"):
        check.true(case, f"header {header!r} lacks {field}", field in header.split())
    probe = ffprobe(path)
    check.true(case, f"ffprobe rate {probe['r_frame_rate']}",
               abs(rate(probe["r_frame_rate"]) - REFRESH_HZ) < 1e-3)
    check.equal(case, "ffprobe display aspect", probe.get("display_aspect_ratio"), "4:3")
    decoded = ffmpeg_rgb(path)
    refresh_count = len(decoded)
    expected = [snapshot_rgb(s) for s in snaps]
    check.equal(case, "snapshots", len(expected), SNAPS)
    # Colours went through BT.601 and back: within its rounding.
    for start in range(len(decoded) - len(expected) + 1):
        if all(max_difference(decoded[start + i], e) <= 3 for i, e in enumerate(expected)):
            base = start
            break
    check.true(case, "the snapshots are consecutive refreshes of the stream (within 3 of "
               "each colour component)", base is not None)

    # Standard output: the same stream, byte for byte, and nothing else.
    folder = os.path.join(work, "stdout")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "out.y4m"), "wb") as out:
        proc = subprocess.run([program, "--record=-", "--display=headless", f"--keys={script}",
                               f"--dump={os.path.join(folder, 'dump')}", "--", "sample.pcx"], cwd=work, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.PIPE, timeout=120)
    check.equal("standard output", "exit status", proc.returncode, 0)
    with open(os.path.join(folder, "out.y4m"), "rb") as f:
        check.true("standard output", "the stream equals the .y4m file", f.read() == data)

    # APNG and GIF at 640x480 and native, pixel for pixel.
    for target, options, size in [("wave.png", [], (640, 480)),
                                  ("wave.apng", ["--record-size=native"], (320, 200)),
                                  ("wave.gif", [], (640, 480)),
                                  ("small.gif", ["--record-size=200x150"], (200, 150))]:
        case = target + (" " + " ".join(options) if options else "")
        proc, path, snaps = record(program, work, target.replace(".", "-") + str(size[0]),
                                   target, script, options)
        if not check.equal(case, "exit status", proc.returncode, 0):
            continue
        frames, got_size, loop = animated_frames(path)
        check.equal(case, "size", got_size, size)
        check.equal(case, "loop count (0: for ever)", loop, 0)
        gif = target.endswith(".gif")
        unit_ms = 10 if gif else 1
        total_ms = sum(d for _, d in frames)
        want_ms = round(refresh_count * REFRESH_MS / unit_ms) * unit_ms
        check.equal(case, "sum of the delays (ms)", total_ms, want_ms)
        if gif:
            delays = sorted({d for _, d in frames[:-1]})
            check.true(case, f"GIF delays {delays} are 20 and 30 ms", set(delays) <= {20, 30})
        refreshes = per_refresh(frames, unit_ms)
        check.equal(case, "refreshes covered", len(refreshes), refresh_count)
        expected = [scaled(snapshot_rgb(s), *size) for s in snaps]
        find_run(check, case, refreshes, expected, step=2 if gif else 1, near=base)

    # Videos: ffprobe's rate and aspect, every frame close to its snapshot
    # (at 1280x960 with square pixels, or native 320x200 with 5:6 pixels).
    # (The default size once: the encoders at 1280x960 take many cores.)
    for target, options in [("wave.mp4", []), ("wave.mkv", ["--record-size=640x480"]),
                            ("native.mp4", ["--record-size=native"]),
                            ("small.webm", ["--record-size=640x480"])]:
        case = " ".join([target] + options)
        proc, path, snaps = record(program, work, target.replace(".", "-"), target, script,
                                   options)
        if not check.equal(case, "exit status", proc.returncode, 0):
            check.fail(case, proc.stderr.decode(errors="replace"))
            continue
        probe = ffprobe(path)
        native = options == ["--record-size=native"]
        size = (320, 200) if native else (640, 480) if options else (1280, 960)
        check.equal(case, "size", (probe["width"], probe["height"]), size)
        check.equal(case, "pixel aspect", probe.get("sample_aspect_ratio"),
                    "5:6" if native else "1:1")
        check.equal(case, "display aspect", probe.get("display_aspect_ratio"), "4:3")
        # WebM keeps every pixel's colour (VP9's 4:4:4); mp4 and mkv 4:2:0.
        check.equal(case, "pixels", probe.get("pix_fmt"),
                    "yuv444p" if target.endswith(".webm") else "yuv420p")
        check.true(case, f"rate {probe['r_frame_rate']}",
                   abs(rate(probe["r_frame_rate"]) - REFRESH_HZ) < 0.01)
        # Back to 320x200 by the means of whole blocks for the comparison.
        decoded = ffmpeg_rgb(path, scale=None if native else "320:200")
        check.equal(case, "frames", len(decoded), refresh_count)
        if base is not None and len(decoded) >= base + SNAPS:
            worst = max(mean_difference(decoded[base + i], snapshot_rgb(s))
                        for i, s in enumerate(snaps))
            check.true(case, f"mean difference {worst:.2f} per component (4:2:0 and the codec)",
                       worst < 6)


def test_loop(check, program, work, picture):
    """--loop: one period of the wave with the settings of --wave, every
    frame the one computed from the picture, and no seam."""
    cases = [("wave.gif", "30,2", 128), ("wave.png", "30,2", 128), ("wave.png", "60,4", 64),
             ("wave.gif", "319,16", 16), ("wave.png", "0,1", 256)]
    for target, wave, period in cases:
        amplitude, frequency = map(int, wave.split(","))
        case = f"--loop {target} --wave={wave}"
        name = "loop-" + target.replace(".", "-") + wave.replace(",", "-")
        proc, path, _ = record(program, work, name, target,
                               None, ["--loop", f"--wave={wave}", "--record-size=native"],
                               image=picture.name, dump=False)
        if not check.equal(case, "exit status", proc.returncode, 0):
            check.fail(case, proc.stderr.decode(errors="replace"))
            continue
        gif = target.endswith(".gif")
        frames, _, loop = animated_frames(path)
        check.equal(case, "loop count", loop, 0)
        unit_ms = 10 if gif else 1
        check.equal(case, "sum of the delays (ms)", sum(d for _, d in frames),
                    round(period * REFRESH_MS / unit_ms) * unit_ms)
        refreshes = per_refresh(frames, unit_ms)
        check.equal(case, "refreshes", len(refreshes), period)
        table = h.wave_table(amplitude, frequency)
        palette = [c for rgb in h.expand_dac(picture.palette) for c in rgb]

        def frame_rgb(phase):
            img = Image.frombytes("P", (320, 200),
                                  h.wave_frame(picture.pixels, table, phase, picture.fill))
            img.putpalette(palette)
            return img.convert("RGB").tobytes()

        first = None
        for phase in range(256):
            if frame_rgb(phase) == refreshes[0]:
                first = phase
                break
        if not check.true(case, "the first frame is a frame of the final settings",
                          first is not None):
            continue
        step = 2 if gif else 1
        bad = [i for i in range(0, period, step) if refreshes[i] != frame_rgb(first + i)]
        check.equal(case, "refreshes that are not the next frame of the wave", bad, [])
        # The seam: after the last refresh comes the frame of the first.
        check.true(case, "the frame after the last is the first",
                   frame_rgb(first + period) == refreshes[0])


def test_interrupted(check, program, work):
    """A recording ended by SIGINT or SIGTERM is a complete file of the
    frames so far; the process then ends by the signal. A video is still
    finished when Ctrl+C comes twice (ffmpeg's short finish is waited for)."""
    cases = [(sig, target, False) for sig in (signal.SIGINT, signal.SIGTERM)
             for target in ("cut.png", "cut.gif", "cut.mp4")]
    cases.append((signal.SIGINT, "cut.mkv", True))
    for sig, target, twice in cases:
        case = f"{target} ended by {signal.Signals(sig).name}" + (" twice" if twice else "")
        folder = os.path.join(work, f"signal-{sig}-{target}")
        os.makedirs(folder)
        path = os.path.join(folder, target)
        # A long animation: the encoder sets the pace. Videos at 640x480:
        # what is tested is the end, and a loaded machine finishes a smaller
        # video well within the moment ffmpeg has after the signal.
        size = ["--record-size=640x480"] if target.endswith((".mp4", ".mkv")) else []
        proc = subprocess.Popen([program, f"--record={path}", "--display=headless",
                                 "--keys=Enter,wait:100000000"] + size + ["--", "sample.pcx"],
                                cwd=work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(1.0)
        proc.send_signal(sig)
        if twice:
            time.sleep(0.1)
            proc.send_signal(sig)
        try:
            _, err = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            check.fail(case, "did not end")
            continue
        check.equal(case, "status", proc.returncode, -sig)
        if not check.true(case, "the file is there", os.path.exists(path)):
            continue
        leftovers = [f for f in os.listdir(folder) if f != target]
        check.equal(case, "temporary files left", leftovers, [])
        if target.endswith(".mkv"):
            frames = len(ffmpeg_rgb(path))
            check.true(case, f"frames {frames}", frames > 10)
        elif target.endswith(".mp4"):
            probe = ffprobe(path)
            check.true(case, f"frames {probe.get('nb_frames')}",
                       int(probe.get("nb_frames", 0)) > 10)
        else:
            frames, _, _ = animated_frames(path)
            check.true(case, f"{len(frames)} frames", len(frames) > 5)


def alive(pid):
    """Whether process `pid` still exists (and is no zombie)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_stalled_ffmpeg(check, program, work):
    """An ffmpeg that stops reading, or reads everything and never ends, or
    ignores SIGTERM: an end signal still ends the run, by the signal, with
    ffmpeg and what it started killed, no temporary left and the old file
    kept. Fake ffmpeg programs, first in PATH, write their pids."""
    fakes = {
        # Stops reading at once, or after some of the stream.
        "reads nothing": "sleep 1000 & echo $! >> pids; wait\n",
        "reads a part": "head -c 300000 > /dev/null; sleep 1000 & echo $! >> pids; wait\n",
        # Reads the whole stream, then never ends (the run ended by Esc).
        "never ends": "cat > /dev/null; : > eof; sleep 1000 & echo $! >> pids; wait\n",
        "ignores signals": "trap '' TERM INT HUP; head -c 300000 > /dev/null\n"
                           "while :; do sleep 1 & echo $! >> pids; wait; done\n",
    }
    # Ctrl+C pressed twice: the second waits for the first's end.
    cases = [(name, sig, 1) for name in fakes for sig in (signal.SIGINT, signal.SIGTERM)]
    cases += [("reads nothing", signal.SIGINT, 2), ("reads a part", signal.SIGINT, 2)]
    for name, sig, times in cases:
        body = fakes[name]
        twice = " twice" if times > 1 else ""
        case = f"ffmpeg that {name}, {signal.Signals(sig).name}{twice}"
        folder = os.path.join(work, f"stalled-{name.replace(' ', '-')}-{sig}-{times}")
        os.makedirs(folder)
        h.write_file(os.path.join(folder, "ffmpeg"),
                     ("#!/bin/sh\necho $$ >> pids\n" + body).encode())
        os.chmod(os.path.join(folder, "ffmpeg"), 0o755)
        path = os.path.join(folder, "old.mkv")
        h.write_file(path, b"old")
        env = dict(os.environ, PATH=folder + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        keys = "Enter,wait:100,Esc" if name == "never ends" else "Enter,wait:100000000"
        proc = subprocess.Popen([program, f"--record={path}", "--display=headless",
                                 f"--keys={keys}", "--", "../sample.pcx"], cwd=folder,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        # Until the fake has stalled where it stalls.
        marker = "eof" if name == "never ends" else "pids"
        for _ in range(200):
            if os.path.exists(os.path.join(folder, marker)):
                break
            time.sleep(0.05)
        time.sleep(0.5)
        proc.send_signal(sig)
        if times > 1:
            time.sleep(0.3)
            proc.send_signal(sig)
        pids_file = os.path.join(folder, "pids")

        def fake_pids():
            with open(pids_file) as f:
                return [int(p) for p in f.read().split()]

        try:
            _, err = proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            check.fail(case, "the run did not end after the signal")
            proc.kill()
            for p in fake_pids():
                if alive(p):
                    os.kill(p, signal.SIGKILL)
            _, err = proc.communicate(timeout=20)
        check.equal(case, "status", proc.returncode, -sig)
        check.true(case, f"says ffmpeg was stopped: {err!r}",
                   b"ffmpeg had not finished a second after the signal: stopped" in err)
        with open(path, "rb") as f:
            check.equal(case, "the old file", f.read(), b"old")
        check.equal(case, "files left", sorted(f for f in os.listdir(folder)
                                               if f not in ("eof",)),
                    ["ffmpeg", "old.mkv", "pids"])
        time.sleep(0.1)
        left = [p for p in fake_pids() if alive(p)]
        check.equal(case, "processes of the fake ffmpeg left", left, [])
        for p in left:
            os.kill(p, signal.SIGKILL)


def photo_picture():
    """A photo-like 320x200 picture: gradients, a disc, noise in 256 colours."""
    import random
    rnd = random.Random(7)
    palette = [(min(255, i + 20), min(255, (i * 3) // 4 + 30), min(255, 255 - i // 2))
               for i in range(256)]
    pixels = bytearray(64000)
    for y in range(200):
        for x in range(320):
            v = (x * 0.5 + y * 0.6) + 40 * ((x - 160) ** 2 + (y - 90) ** 2 < 2500)
            pixels[y * 320 + x] = max(0, min(255, int(v + rnd.gauss(0, 6))))
    return h.pcx_file(bytes(pixels), palette)


def test_share(check, program, work):
    """What makes a recording easy to share: --duration, --max-size, WebP,
    and a whole run that starts on the picture."""
    h.write_file(os.path.join(work, "photo.pcx"), photo_picture())

    # --duration: that long to the refresh, headless, first frame the picture.
    proc, path, _ = record(program, work, "duration", "d.mp4", None,
                           ["--duration=3", "--record-size=640x480"], image="photo.pcx",
                           dump=False)
    case = "--duration=3 d.mp4"
    if check.equal(case, "exit status", proc.returncode, 0):
        frames = ffmpeg_rgb(path, scale="320:200")
        check.true(case, f"{len(frames)} frames last 3.00 s to one refresh",
                   abs(len(frames) / REFRESH_HZ - 3.0) <= 1 / REFRESH_HZ)
        first = frames[0]
        colours = {first[i:i + 3] for i in range(0, len(first), 3)}
        check.true(case, f"the first frame shows the picture ({len(colours)} colours)",
                   len(colours) > 50)

    # A whole run starts on the picture, not on the cleared screen.
    proc, path, _ = record(program, work, "whole", "w.gif", "Enter,wait:20,Esc",
                           ["--record-size=native"], image="photo.pcx")
    if check.equal("whole run", "exit status", proc.returncode, 0):
        frames, _, _ = animated_frames(path)
        first = frames[0][0]
        check.true("whole run", "the first frame is not of one colour",
                   len({first[i:i + 3] for i in range(0, len(first), 3)}) > 1)

    # --loop --duration: whole periods (128 refreshes) to at least 3 s.
    proc, path, _ = record(program, work, "loop-duration", "l.png", None,
                           ["--loop", "--duration=3", "--record-size=native"],
                           image="photo.pcx", dump=False)
    if check.equal("--loop --duration=3", "exit status", proc.returncode, 0):
        frames, _, _ = animated_frames(path)
        check.equal("--loop --duration=3", "refreshes", len(per_refresh(frames, 1)), 256)

    # WebP: the APNG's frames exactly, the same delays, smaller.
    sizes = {}
    decoded = {}
    for target in ("loop.webp", "loop.png"):
        proc, path, _ = record(program, work, "webp", target, None, ["--loop"],
                               image="photo.pcx", dump=False)
        if check.equal(target, "exit status", proc.returncode, 0):
            sizes[target] = os.path.getsize(path)
            frames, size, loop = animated_frames(path)
            decoded[target] = per_refresh(frames, 1)
            check.equal(target, "loop count (0: for ever)", loop, 0)
            check.equal(target, "size", size, (640, 480))
    if len(decoded) == 2:
        check.equal("webp", "refreshes", len(decoded["loop.webp"]), 128)
        check.true("webp", "every refresh as the APNG shows it",
                   decoded["loop.webp"] == decoded["loop.png"])
        check.true("webp", f"smaller than the APNG ({sizes['loop.webp']} against "
                   f"{sizes['loop.png']} bytes)", sizes["loop.webp"] < sizes["loop.png"])

    # --max-size: a GIF that fits, still exact frames of a seamless loop.
    proc, path, _ = record(program, work, "fit", "fit.gif", None, ["--loop", "--max-size=2M"],
                           image="photo.pcx", dump=False)
    case = "--max-size=2M fit.gif"
    err = proc.stderr.decode(errors="replace")
    if check.equal(case, "exit status", proc.returncode, 0):
        check.true(case, f"{os.path.getsize(path)} bytes", os.path.getsize(path) <= 2000000)
        check.true(case, f"says what it chose: {err!r}", "to fit 2.00 MB" in err)
        frames, size, loop = animated_frames(path)
        check.equal(case, "loop count", loop, 0)
        step = 3 if "every third refresh" in err else 2
        refreshes = per_refresh(frames, 10)
        check.equal(case, "refreshes", len(refreshes), 128)
        # The loop's own frames, from the APNG above at 320x200.
        proc, native, _ = record(program, work, "fit-native", "n.png", None,
                                 ["--loop", "--record-size=native"], image="photo.pcx",
                                 dump=False)
        if check.equal(case, "native loop", proc.returncode, 0):
            exact, _, _ = animated_frames(native)
            exact = per_refresh(exact, 1)
            bad = [i for i in range(0, 128, step)
                   if refreshes[i] != scaled(exact[i], *size)]
            check.equal(case, f"refreshes at {size} every {step} that are not exact", bad, [])
    for target in ("tiny.gif", "tiny.mp4"):
        proc, path, _ = record(program, work, "tiny", target, None,
                               ["--loop", "--max-size=1K", "--record-size=native"],
                               image="photo.pcx", dump=False)
        expect_refused(check, f"--max-size=1K {target}", proc, 73, "the smallest it became")
        check.equal(f"--max-size=1K {target}", "files", os.listdir(os.path.dirname(path)), [])


def expect_refused(check, case, proc, status, words):
    check.equal(case, "exit status", proc.returncode, status)
    err = proc.stderr.decode(errors="replace")
    check.true(case, f"message {err!r} says {words!r}", words in err)


def apng_frames_in(folder):
    """The frames (fcTL chunks) of the animated PNGs being written in folder
    under a temporary name (a name that starts with a dot)."""
    frames = 0
    for name in os.listdir(folder):
        if name.startswith("."):
            with open(os.path.join(folder, name), "rb") as f:
                frames += f.read().count(b"fcTL")
    return frames


def wait_for_frames(folder, at_least, timeout):
    """Polls until the recording in folder holds at_least frames; False when
    it does not within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.isdir(folder) and apng_frames_in(folder) >= at_least:
            return True
        time.sleep(0.05)
    return False


def run(program, args, cwd, env=None, stdout=subprocess.PIPE):
    return subprocess.run([program] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=120, env=env)


def test_failures(check, program, work):
    folder = os.path.join(work, "failures")
    os.makedirs(folder)
    keys = "--keys=Enter,wait:30,Esc"
    usage = [
        ("unknown extension", ["--record=wave.bmp"], "bad value 'wave.bmp' for --record"),
        ("no extension", ["--record=wave"], "for --record"),
        ("--loop without --record", ["--loop"], "give --record=FILE"),
        ("--loop in a window", ["--record=a.gif", "--loop", "--display=window"], "headless"),
        ("odd size of a video", ["--record=a.mp4", "--record-size=641x480"], "even sides"),
        ("--max-size of a stream", ["--record=a.y4m", "--max-size=1M"], "y4m stream"),
        ("--max-size 0", ["--record=a.gif", "--max-size=0"], "--max-size"),
        ("--max-size 2G", ["--record=a.gif", "--max-size=2G"], "--max-size"),
        ("--duration 0", ["--record=a.gif", "--duration=0"], "--duration"),
        ("--duration 1.2345", ["--record=a.gif", "--duration=1.2345"], "three decimals"),
        ("--duration without --record", ["--duration=3"], "give --record=FILE"),
        ("--record-size 0x10", ["--record=a.png", "--record-size=0x10"], "--record-size"),
        ("--wave off the steps", ["--record=a.png", "--wave=33,2"], "by 5 from 30"),
        ("--wave frequency 21", ["--record=a.png", "--wave=30,21"], "frequency 1 to 20"),
        ("--wave without a comma", ["--wave=30"], "AMPLITUDE,FREQUENCY"),
        ("--quiet with a value", ["--record=a.png", "--quiet=1"], "takes no value"),
    ]
    for case, args, words in usage:
        proc = run(program, ["--display=headless", keys] + args + ["sample.pcx"], folder)
        expect_refused(check, case, proc, 64, words)
    check.equal("usage errors", "files made", sorted(os.listdir(folder)), [])

    # No ffmpeg in PATH: refused before the run starts (no snapshot made).
    env = dict(os.environ, PATH=os.path.join(work, "no-such-folder"))
    dump = os.path.join(folder, "dump")
    proc = run(program, ["--record=wave.mp4", "--display=headless", f"--dump={dump}", keys,
                         "sample.pcx"], folder, env=env)
    expect_refused(check, "no ffmpeg", proc, 69, "ffmpeg is not installed")
    check.true("no ffmpeg", "the run did not start", not os.path.exists(
        os.path.join(dump, "final.json")))
    check.true("no ffmpeg", "no file", not os.path.exists(os.path.join(folder, "wave.mp4")))
    shutil.rmtree(dump, ignore_errors=True)

    # PATH not set: ffmpeg is found in the system's default path, where
    # starting it finds it.
    if os.path.exists("/usr/bin/ffmpeg") or os.path.exists("/bin/ffmpeg"):
        env = {k: v for k, v in os.environ.items() if k != "PATH"}
        proc = run(program, ["--record=nopath.mp4", "--display=headless", keys, "../sample.pcx"],
                   folder, env=env)
        if check.equal("PATH not set", "exit status", proc.returncode, 0):
            frames = int(ffprobe(os.path.join(folder, "nopath.mp4")).get("nb_frames", 0))
            check.true("PATH not set", f"{frames} frames", frames > 10)
            os.unlink(os.path.join(folder, "nopath.mp4"))
        else:
            check.fail("PATH not set", proc.stderr.decode(errors="replace"))

    # A name that cannot take the file is refused before the run (73), and
    # left as it is: a folder, a FIFO (whose reader would wait for ever), a
    # link (never followed, never replaced).
    os.makedirs(os.path.join(folder, "folder.mkv"))
    os.mkfifo(os.path.join(folder, "fifo.gif"))
    os.symlink("/dev/null", os.path.join(folder, "link.png"))
    for target, words in [("folder.mkv", "Is a directory"),
                          ("fifo.gif", "it is a FIFO (a named pipe), not a regular file"),
                          ("link.png", "it is a symbolic link, not a regular file")]:
        case = f"--record={target}"
        proc = run(program, [f"--record={target}", "--display=headless", f"--dump={dump}", keys,
                             "../sample.pcx"], folder)
        expect_refused(check, case, proc, 73, f"cannot write {target}: {words}")
        check.true(case, "the run did not start",
                   not os.path.exists(os.path.join(dump, "final.json")))
        shutil.rmtree(dump, ignore_errors=True)
    check.true("--record=folder.mkv", "still a folder",
               os.path.isdir(os.path.join(folder, "folder.mkv")))
    check.true("--record=fifo.gif", "still a FIFO",
               stat.S_ISFIFO(os.lstat(os.path.join(folder, "fifo.gif")).st_mode))
    check.equal("--record=link.png", "still the link",
                os.readlink(os.path.join(folder, "link.png")), "/dev/null")
    os.rmdir(os.path.join(folder, "folder.mkv"))
    os.unlink(os.path.join(folder, "fifo.gif"))
    os.unlink(os.path.join(folder, "link.png"))

    # The longest names a folder takes: the temporary's name, longer, fits.
    for target in ("a" * 251 + ".gif", "b" * 250 + ".webm"):
        case = f"a name of {len(target)} bytes ({target[-5:]})"
        proc = run(program, [f"--record={target}", "--display=headless", keys, "../sample.pcx"],
                   folder)
        if check.equal(case, "exit status", proc.returncode, 0):
            check.true(case, "the file alone is there", os.listdir(folder) == [target])
            os.unlink(os.path.join(folder, target))
        else:
            check.fail(case, proc.stderr.decode(errors="replace"))

    # A private file replaced by a recording stays private.
    path = os.path.join(folder, "private.gif")
    h.write_file(path, b"old")
    os.chmod(path, 0o600)
    proc = run(program, [f"--record={path}", "--display=headless", keys, "../sample.pcx"], folder)
    check.equal("private file", "exit status", proc.returncode, 0)
    check.equal("private file", "permissions", oct(os.stat(path).st_mode & 0o777), "0o600")
    os.unlink(path)

    # The folder of the file is missing: the file cannot be made (73).
    proc = run(program, ["--record=missing/wave.png", "--display=headless", keys,
                         "sample.pcx"], folder)
    expect_refused(check, "missing folder", proc, 73, "cannot write missing/wave.png")

    # Standard output full (/dev/full).
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            proc = run(program, ["--record=-", "--display=headless", keys, "../sample.pcx"],
                       folder, stdout=full)
        expect_refused(check, "standard output full", proc, 74,
                       "cannot write standard output: No space left on device")

    # A disk that fills up: a small tmpfs in a mount namespace of our own
    # (skipped where user namespaces are not allowed). The file that was
    # there stays as it was, and no temporary is left.
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=1m t /mnt"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode == 0:
        small = os.path.join(folder, "small")
        os.makedirs(small)
        for target in ("wave.png", "wave.gif", "wave.y4m", "wave.mp4"):
            case = f"disk full, {target}"
            script = (f'mount -t tmpfs -o size=256k tmpfs "$1" && printf old > "$1/{target}" && '
                      f'"$2" --record="$1/{target}" --display=headless '
                      f'--keys=Enter,wait:600,Esc "$3"; status=$?; '
                      f'ls -a "$1"; cat "$1/{target}"; echo; exit $status')
            proc = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", small, program,
                                   os.path.join(work, "sample.pcx")], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            # ffmpeg says why on its own standard error.
            reason = "ffmpeg ended with status" if target.endswith(".mp4") else "No space left"
            expect_refused(check, case, proc, 74, f"cannot write {small}/{target}: {reason}")
            listing = proc.stdout.decode(errors="replace").split()
            check.equal(case, "folder after", sorted(listing), sorted([".", "..", target, "old"]))
        # A disk that fills up only when ffmpeg writes the end of a short
        # Matroska or WebM file: ffmpeg 5.1 then ends with status 0, and the
        # file is cut. The frames are counted before the rename.
        for target in ("wave.mkv", "wave.webm"):
            case = f"disk full at the end of {target}"
            script = (f'mount -t tmpfs -o size=24k tmpfs "$1" && printf old > "$1/{target}" && '
                      f'"$2" --record="$1/{target}" --display=headless '
                      f'--keys=Enter,wait:200,Esc "$3"; status=$?; '
                      f'ls -a "$1"; cat "$1/{target}"; echo; exit $status')
            proc = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", small, program,
                                   os.path.join(work, "sample.pcx")], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            expect_refused(check, case, proc, 74, f"cannot write {small}/{target}: ")
            check.true(case, "ffmpeg's own message is shown",
                       b"No space left on device" in proc.stderr)
            listing = proc.stdout.decode(errors="replace").split()
            check.equal(case, "folder after", sorted(listing), sorted([".", "..", target, "old"]))
    else:
        print("record: no user namespace for a small tmpfs: the disk-full cases are skipped")

    # An ffmpeg that ends with status 0 but wrote nothing, or no video: the
    # old file stays (fake ffmpeg programs first in PATH).
    for kind, body, words in [
            ("nothing", 'cat > /dev/null\n', "ffmpeg wrote an empty file"),
            ("no video", 'cat > /dev/null\nfor last; do :; done\n'
             'printf "not a video" > "${last#file:}"\n', "ffprobe finds no whole video"),
    ]:
        case = f"ffmpeg with status 0 that wrote {kind}"
        fake = os.path.join(folder, "fake-" + kind.replace(" ", "-"))
        os.makedirs(fake)
        h.write_file(os.path.join(fake, "ffmpeg"), ("#!/bin/sh\n" + body).encode())
        os.chmod(os.path.join(fake, "ffmpeg"), 0o755)
        path = os.path.join(fake, "old.mkv")
        h.write_file(path, b"old")
        env = dict(os.environ, PATH=fake + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        proc = run(program, [f"--record={path}", "--display=headless", keys, "../../sample.pcx"],
                   fake, env=env)
        expect_refused(check, case, proc, 74, f"cannot write {path}: {words}")
        with open(path, "rb") as f:
            check.equal(case, "the old file", f.read(), b"old")
        check.equal(case, "files left", sorted(os.listdir(fake)), ["ffmpeg", "old.mkv"])

    # A run that never shows the picture writes nothing and keeps the old file.
    path = os.path.join(folder, "never.gif")
    h.write_file(path, b"old")
    proc = run(program, [f"--record={path}", "--display=headless", keys, "no-such.pcx"], folder)
    expect_refused(check, "picture never shown", proc, 1, "never.gif not written")
    with open(path, "rb") as f:
        check.equal("picture never shown", "the old file", f.read(), b"old")

    # An existing file is replaced by a completed recording only.
    path = os.path.join(folder, "old.png")
    h.write_file(path, b"old")
    proc = run(program, [f"--record={path}", "--display=headless", keys, "../sample.pcx"], folder)
    check.equal("replace", "exit status", proc.returncode, 0)
    frames, _, _ = animated_frames(path)
    check.true("replace", "the old file became the recording", len(frames) > 10)

    # A name that ffmpeg could take for a protocol or an option is a file.
    names = os.path.join(folder, "names")
    os.makedirs(os.path.join(names, "-x"))
    for target in ("http:wave.mp4", "-x/wave.mkv"):
        proc = run(program, [f"--record={target}", "--display=headless", keys,
                             "../../sample.pcx"], names)
        case = f"video named {target}"
        if check.equal(case, "exit status", proc.returncode, 0):
            path = os.path.join(names, target)
            check.true(case, "is a file of that name", os.path.isfile(path))

    # The folder removed during the run: the rename at the end fails.
    gone = os.path.join(folder, "gone")
    os.makedirs(gone)
    proc = subprocess.Popen([program, f"--record={gone}/wave.png", "--display=headless",
                             "--keys=Enter,wait:100000000", "../sample.pcx"], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    # Only once the recording holds frames is the folder removed: the file
    # was made and the picture shown, so what fails is the rename at the
    # end, not the making of the file (73, before any frame). The run still
    # ends by the signal that ended it.
    case = "folder gone"
    shown = wait_for_frames(gone, 5, timeout=60)
    check.true(case, "the recording had frames before the folder went", shown)
    shutil.rmtree(gone)
    proc.send_signal(signal.SIGTERM)
    _, err = proc.communicate(timeout=30)
    check.equal(case, f"status ({err[-300:]!r})", proc.returncode, -signal.SIGTERM)
    check.true(case, f"message {err!r}",
               f"cannot write {gone}/wave.png: No such file or directory".encode() in err)


def main():
    program, source = sys.argv[1], sys.argv[2]
    check = h.Checker("record")
    for tool in ("ffmpeg", "ffprobe"):
        if shutil.which(tool) is None:
            print(f"record: {tool} is missing (Debian package ffmpeg)")
            sys.exit(77)
    work = tempfile.mkdtemp(prefix="vague-record-")
    try:
        shutil.copy(os.path.join(source, "examples", "sample.pcx"), work)
        with open(os.path.join(source, "examples", "sample.pcx"), "rb") as f:
            data = f.read()

        class Picture:
            pass

        sample = Picture()
        sample.name = "sample.pcx"
        _, _, sample.pixels, sample.palette = h.decode_pcx(data)
        sample.fill = h.darkest_colour(sample.palette)
        stripes = Picture()
        stripes.name = "stripes.pcx"
        stripes_file = h.pcx_file(h.test_picture(), h.test_palette())
        h.write_file(os.path.join(work, stripes.name), stripes_file)
        _, _, stripes.pixels, stripes.palette = h.decode_pcx(stripes_file)
        stripes.fill = h.darkest_colour(stripes.palette)

        test_formats(check, program, work)
        test_loop(check, program, work, sample)
        test_loop(check, program, work, stripes)
        test_interrupted(check, program, work)
        test_share(check, program, work)
        test_stalled_ffmpeg(check, program, work)
        test_failures(check, program, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()

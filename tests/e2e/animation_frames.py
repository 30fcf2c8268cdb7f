#!/usr/bin/env python3
"""The animation as the user sees it, frame by frame, after the start key:
every snapshot of mode 13h is compared pixel by pixel with a frame computed
here from the decoded picture (the sine table, the row shifts, the fill
colour), and its palette with the picture's palette as the VGA DAC holds
it. Also the ends of the animation: Esc, and Esc on the start screen.

In the headless host `wait:N,snap` right after the start key shows the
N-th frame, whose Phase is N - 1 (mod 256). Keys typed with the start key
are handled one per frame from the first frame on; longer lists than the
BIOS buffer holds are typed with `wait:1` between the keys, which gives
them the same timing: key i in frame i.

Usage: animation_frames.py PROGRAM SOURCE_DIR
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402


class Picture:
    def __init__(self, work, name, data):
        self.name = name
        h.write_file(os.path.join(work, name), data)
        _, _, self.pixels, self.palette = h.decode_pcx(data)
        self.fill = h.darkest_colour(self.palette)


def settings_after(keys):
    """Amplitude and Frequency after each key of `keys`, one per frame."""
    amplitude, frequency, after = 30, 2, []
    steps = {"Right": (5, 0), "Left": (-5, 0), "Up": (0, 1), "Down": (0, -1)}
    for key in keys:
        da, df = steps.get(key, (0, 0))
        amplitude = min(max(amplitude + da, 0), 319)
        frequency = min(max(frequency + df, 1), 20)
        after.append((amplitude, frequency))
    return after


def compare_frame(check, case, snap, picture, amplitude, frequency, phase):
    if not check.true(case, f"mode 13h expected, got mode {getattr(snap, 'mode', None)}",
                      isinstance(snap, h.GraphicsScreen)):
        return
    palette = h.expand_dac(picture.palette)
    wrong = [i for i in range(256) if snap.palette[i] != palette[i]]
    if wrong:
        check.fail(case, f"{len(wrong)} palette entries differ, first {wrong[0]}: got "
                   f"{snap.palette[wrong[0]]}, want {palette[wrong[0]]}")
    table = h.wave_table(amplitude, frequency)
    want = h.wave_frame(picture.pixels, table, phase, picture.fill)
    if snap.pixels == want:
        return
    bad = [i for i in range(64000) if snap.pixels[i] != want[i]]
    first = bad[0]
    row, col = divmod(first, 320)
    hint = ""
    for p in range(256):  # which frame of these settings it is, if any
        if h.wave_frame(picture.pixels, table, p, picture.fill) == snap.pixels:
            hint = f"; it is the frame of Phase {p}"
            break
    check.fail(case, f"A={amplitude} F={frequency} Phase={phase}: {len(bad)} pixels differ, "
               f"first at row {row} column {col} (got {snap.pixels[first]}, want {want[first]}, "
               f"row shift {table[(phase + row) & 255]}){hint}")


def test_frames(check, program, work, pictures):
    right60 = ["Right"] * 60
    cases = [
        # case, keys typed with the start key, frame shown
        ("first frame", [], 1),
        ("ninth frame", [], 9),
        ("arrows", ["Right", "Right", "Up", "Left", "Down", "Down", "Down"], 10),
        ("amplitude up to 319", right60, 64),
        ("amplitude back to 0", right60 + ["Left"] * 70, 140),
        ("frequency up to 20", ["Up"] * 25, 30),
        ("other keys change nothing", ["Enter", "Space", "F1", "Home", "Tab", '"x"'], 8),
        # An odd frequency repeats only every 256 frames: the 300th frame is
        # the one of Phase 43.
        ("Phase wrapped", ["Up"], 300),
        ("Phase wrapped, long run", ["Down"], 1000),
    ]
    for picture in pictures:
        for number, (case, keys, frame) in enumerate(cases):
            name = f"{picture.name}: {case}"
            # Key i is taken in frame i; the wait after the last key counts
            # from that frame on.
            typed = ",wait:1,".join(keys)
            wait = frame - len(keys) + 1 if keys else frame
            script = ",".join(["Enter"] + ([typed] if keys else []) +
                              [f"wait:{wait}", "snap", "Esc"])
            run = h.run_vague(program, work, f"frames-{picture.name}-{number}", [picture.name],
                              keys=script)
            check.equal(name, "exit status", run.status, 0)
            if not check.equal(name, "snapshots", len(run.snaps), 1):
                continue
            after = settings_after(keys)
            amplitude, frequency = after[min(frame, len(after)) - 1] if after else (30, 2)
            compare_frame(check, name, run.snaps[0], picture, amplitude, frequency,
                          (frame - 1) % 256)

    # One key per frame: three keys typed at once show in three frames.
    picture = pictures[0]
    run = h.run_vague(program, work, "one-per-frame", [picture.name],
                      keys="Enter,Right,Up,Right,wait:1,snap,wait:1,snap,wait:1,snap,Esc")
    case = "one key per frame"
    if check.equal(case, "snapshots", len(run.snaps), 3):
        for frame, (amplitude, frequency) in enumerate(settings_after(["Right", "Up", "Right"])):
            compare_frame(check, f"{case}, frame {frame + 1}", run.snaps[frame], picture,
                          amplitude, frequency, frame)


def test_darkest(check, program, work):
    """The fill colour is the darkest entry as the DAC holds it (6 bits):
    among equal sums the lowest index from 1 on, 0 only when strictly the
    darkest."""

    def with_entries(entries, base=None):
        palette = list(base or h.test_palette())
        for index, rgb in entries.items():
            palette[index] = rgb
        return palette

    cases = [
        # case, palette, the fill colour
        ("entry 0 strictly darkest", with_entries({0: (0, 0, 0)}), 0),
        ("entries 0 and 16 black", with_entries({0: (0, 0, 0), 16: (0, 0, 0)}), 16),
        ("all entries equal", [(90, 90, 90)] * 256, 1),
        ("equal once the low bits drop", with_entries({0: (0, 0, 0), 30: (3, 2, 1)}), 30),
        ("equal sums of other colours", with_entries({0: (0, 4, 0), 90: (0, 0, 4), 40: (4, 0, 0)}),
         40),
        ("the last entry", with_entries({255: (0, 0, 0), 100: (4, 4, 4)}), 255),
    ]
    pixels = h.test_picture()
    for number, (case, palette, fill) in enumerate(cases):
        picture = Picture(work, f"dark{number}.pcx", h.pcx_file(pixels, palette))
        if not check.equal(case, "darkest colour of the test's own decoding", picture.fill, fill):
            continue
        run = h.run_vague(program, work, f"dark-{number}", [picture.name],
                          keys="Enter,wait:1,snap,Esc")
        check.equal(case, "exit status", run.status, 0)
        if check.equal(case, "snapshots", len(run.snaps), 1):
            compare_frame(check, case, run.snaps[0], picture, 30, 2, 0)
            # Row 1 moves right by one pixel: its column 0 is the fill.
            check.equal(case, "fill at row 1, column 0", run.snaps[0].pixels[320], fill)


def test_ends(check, program, work, picture):
    blank = h.blank_screen()
    # Esc in the animation: the text mode back, blank, exit status 0.
    for case, keys in [("Esc in the first frame", "Enter,Esc"),
                       ("Esc after arrows", "Enter,Right,Up,wait:20,Esc")]:
        run = h.run_vague(program, work, "end-" + case.replace(" ", "-"), [picture.name],
                          keys=keys)
        check.equal(case, "exit status", run.status, 0)
        check.equal(case, "standard output", run.stdout, b"")
        h.compare_screen(check, case, run.final, blank, (0, 0))

    # Esc on the start screen is just the start key.
    case = "Esc on the start screen"
    run = h.run_vague(program, work, "esc-start", [picture.name], keys="Esc,wait:3,snap,Esc")
    check.equal(case, "exit status", run.status, 0)
    if check.equal(case, "snapshots", len(run.snaps), 1):
        compare_frame(check, case, run.snaps[0], picture, 30, 2, 2)
    # With no key after it the animation goes on until the script ends.
    case = "Esc on the start screen, then nothing"
    run = h.run_vague(program, work, "esc-start-only", [picture.name], keys="Esc")
    check.equal(case, "exit status (key script ended)", run.status, 125)
    check.equal(case, "mode at the end", getattr(run.final, "mode", None), 19)


def main():
    program, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    check = h.Checker("animation_frames")
    work = tempfile.mkdtemp(prefix="vague-frames-")
    try:
        with open(os.path.join(source, "examples", "sample.pcx"), "rb") as f:
            sample = Picture(work, "sample.pcx", f.read())
        made = Picture(work, "made.pcx", h.pcx_file(h.test_picture(), h.test_palette()))
        test_frames(check, program, work, [sample, made])
        test_darkest(check, program, work)
        test_ends(check, program, work, made)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()

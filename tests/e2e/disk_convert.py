"""The virtual PC's disk converts any picture as the program opens it.

Every format the converter reads, made here with Pillow from one photo-like
picture (PAM by hand), is run three ways: named on the command line, typed at
the prompt, and recorded with --loop. Each must give exactly what converting
it first with --convert and running that PCX gives, and say once on standard
error what was done. What must reach the program untouched: its own PCX (no
line), --pcx-only, a build whose converter module is missing, a damaged
picture (with the reason after the program's report), a file that is no
picture.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

from PIL import Image  # noqa: E402

BAD_SIZE = "Elle doit être au format PCX : 320x200 pixels en 265 couleurs"


def photo(width, height):
    """Smooth gradients and a few edges: thousands of colours."""
    img = Image.new("RGB", (width, height))
    px = img.load()
    for y in range(height):
        for x in range(width):
            edge = 60 if (x // 37 + y // 29) % 2 else 0
            px[x, y] = (x * 255 // width, (y * 255 // height + edge) % 256,
                        ((x + y) * 200 // (width + height) + edge) % 256)
    return img


def write_pam(path, img):
    width, height = img.size
    head = (f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 3\nMAXVAL 255\n"
            "TUPLTYPE RGB\nENDHDR\n").encode()
    with open(path, "wb") as out:
        out.write(head + img.tobytes())


def make_pictures(work):
    """(file name, kind the line names, width, height) for every format."""
    img = photo(480, 300)
    pictures = []

    def save(name, kind, picture, **options):
        picture.save(os.path.join(work, name), **options)
        pictures.append((name, kind, picture.size[0], picture.size[1]))

    save("p.png", "PNG", img)
    save("p.jpg", "JPEG", img, quality=92)
    save("p.gif", "GIF", img.quantize(200))
    save("p.webp", "WebP", img, lossless=True)
    save("p.tif", "TIFF", img)
    save("p.bmp", "BMP", img)
    save("p.ppm", "PNM (netpbm)", img)
    write_pam(os.path.join(work, "p.pam"), img)
    pictures.append(("p.pam", "PNM (netpbm)", 480, 300))
    # A PCX of another size: the program's reader would refuse it.
    save("big.pcx", "PCX", img.resize((640, 400)).quantize(256))
    return pictures


def run(program, args, cwd, timeout=60):
    return subprocess.run([program] + args, cwd=cwd, capture_output=True, timeout=timeout)


def first_snapshot(work, folder):
    with open(os.path.join(work, folder, "000001.png"), "rb") as f:
        return f.read()


def main():
    program, _source = sys.argv[1], sys.argv[2]
    check = h.Checker("disk_convert")
    work = tempfile.mkdtemp(prefix="vague-disk-")
    try:
        pictures = make_pictures(work)
        show = "Enter,wait:1,snap,Esc"
        for name, kind, width, height in pictures:
            base = name.replace(".", "-")
            # The reference: the picture converted first, its PCX run.
            ref = base + "-ref.pcx"
            done = run(program, [f"--convert={ref}", name], work)
            if not check.equal(name, "--convert status", done.returncode, 0):
                continue
            ref_run = run(program, ["--display=headless", f"--keys={show}",
                                    f"--dump={base}-ref", ref], work)
            check.equal(name, "reference run status", ref_run.returncode, 0)
            expected = first_snapshot(work, base + "-ref")

            # Named on the command line.
            direct = run(program, ["--display=headless", f"--keys={show}",
                                   f"--dump={base}-arg", name], work)
            check.equal(name, "status", direct.returncode, 0)
            line = f"vague: {name}: {width}\u00d7{height} {kind} shown as 320\u00d7200, cover fit\n"
            check.equal(name, "standard error", direct.stderr.decode(), line)
            if direct.returncode == 0:
                check.true(name, "the frame of the converted PCX",
                           first_snapshot(work, base + "-arg") == expected)

            # Typed at the prompt (the program's field holds 13 characters),
            # then the start screen's key.
            prompt = run(program, ["--display=headless",
                                   f'--keys="{name}",Enter,Enter,wait:1,snap,Esc',
                                   f"--dump={base}-prompt"], work)
            check.equal(name, "prompt: status", prompt.returncode, 0)
            check.equal(name, "prompt: standard error", prompt.stderr.decode(), line)
            if prompt.returncode == 0:
                check.true(name, "prompt: the frame of the converted PCX",
                           first_snapshot(work, base + "-prompt") == expected)

        # A recording of one period: the same file as the PCX's.
        for name in ("p.jpg", "p.png"):
            ref = name.replace(".", "-") + "-ref.pcx"
            a = run(program, ["--quiet", f"--record={name}.gif", "--loop", name], work)
            b = run(program, ["--quiet", f"--record={name}-ref.gif", "--loop", ref], work)
            check.equal(name, "recording: status", (a.returncode, b.returncode), (0, 0))
            check.equal(name, "recording: --quiet says nothing", a.stderr, b"")
            with open(os.path.join(work, name + ".gif"), "rb") as f1, \
                    open(os.path.join(work, name + "-ref.gif"), "rb") as f2:
                check.true(name, "recording: the same GIF as the PCX's", f1.read() == f2.read())

        # --fit and --dither go with the run as with --convert.
        run(program, ["--convert=c.pcx", "--fit=contain", "--dither=none", "p.jpg"], work)
        ref_run = run(program, ["--display=headless", f"--keys={show}", "--dump=fit-ref",
                                "c.pcx"], work)
        fit = run(program, ["--display=headless", "--fit=contain", "--dither=none",
                            f"--keys={show}", "--dump=fit", "p.jpg"], work)
        check.equal("--fit", "status", (ref_run.returncode, fit.returncode), (0, 0))
        check.true("--fit", "line names the fit", b"contain fit" in fit.stderr)
        if fit.returncode == 0:
            check.true("--fit", "the frame of --convert --fit=contain",
                       first_snapshot(work, "fit") == first_snapshot(work, "fit-ref"))

        # The program's own PCX is read as it is, with no line.
        own = run(program, ["--display=headless", f"--keys={show}", "--dump=own",
                            "p-jpg-ref.pcx"], work)
        check.equal("program's PCX", "status", own.returncode, 0)
        check.equal("program's PCX", "standard error", own.stderr, b"")

        # What reaches the program as it is: its own report, then the reason.
        with open(os.path.join(work, "p.png"), "rb") as f:
            png = f.read()
        h.write_file(os.path.join(work, "cut.png"), png[: len(png) // 2])
        h.write_file(os.path.join(work, "notes.txt"), b"no picture\n" * 40)
        lone = os.path.join(work, "lone")
        os.mkdir(lone)
        shutil.copy(program, os.path.join(lone, "vague"))
        cases = [
            # case, program, arguments, what follows the report ("" for nothing)
            ("--pcx-only", program, ["--pcx-only", "p.jpg"], "p.jpg is a JPEG picture"),
            ("damaged PNG", program, ["cut.png"], "cut.png: the PNG picture is damaged"),
            ("no picture", program, ["notes.txt"], ""),
            ("no converter module", os.path.join(lone, "vague"), ["p.jpg"], "vague: p.jpg: "),
        ]
        for case, binary, args, after in cases:
            r = run(binary, ["--display=headless", "--keys=Enter,Esc"] + args, work)
            err = r.stderr.decode()
            check.equal(case, "status", r.returncode, 1)
            at = err.find(BAD_SIZE)
            check.true(case, f"the program's report: {err!r}", at >= 0)
            if after:
                check.true(case, f"then {after!r}: {err!r}", err.find(after, max(at, 0)) > at)
                check.equal(case, "one line after the report",
                            err[err.find(after):].count("\n") <= 2, True)
            else:
                check.true(case, f"nothing after the report: {err!r}",
                           err.rstrip("\n").endswith("(fichier:notes.txt)"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()

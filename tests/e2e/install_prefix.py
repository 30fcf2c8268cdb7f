#!/usr/bin/env python3
"""`cmake --install BUILD --prefix P` into a temporary folder, then from P:
the files where a user and man(1) look for them, the same headless run as
the build tree's program, and a window under Xvfb (the module found in
P/lib/vague); then the same after the whole prefix is moved and through a
symbolic link to the program, and a clear error naming where it looked
when the module is gone.

Usage: install_prefix.py PROGRAM SOURCE_DIR
"""

import gzip
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import window_xvfb as w  # noqa: E402

KEYS = "Enter,wait:2,snap,Right,Up,wait:5,snap,Esc"


def headless(program, work, name, picture):
    return h.run_vague(program, work, name, [picture], keys=KEYS)


def window_opens(check, case, x, program, work, picture):
    """A window from `program`, and Esc ends it with 0."""
    run = w.Vague(x, program, work, [picture])
    window = w.find_window(x, "^vague")
    if not check.true(case, f"a window opens ({run.stderr().strip()!r})", window):
        run.wait(5)
        return
    w.key(x, window, "space")
    w.key(x, window, "Escape")
    check.equal(case, "exit status after Esc", run.wait(), 0)


def main():
    program, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    build = os.path.dirname(program)
    check = h.Checker("install_prefix")
    work = tempfile.mkdtemp(prefix="vague-install-")
    try:
        # Blanks and accents in the prefix: the way to the module is a path
        # like any other.
        prefix = os.path.join(work, "pré fix")
        r = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                           capture_output=True, text=True, timeout=120)
        if not check.equal("install", f"cmake --install ({r.stderr.strip()})", r.returncode, 0):
            check.finish()
        has_window = os.path.exists(os.path.join(build, "vague-window.so"))
        has_converter = os.path.exists(os.path.join(build, "vague-convert.so"))

        # The files, with the modes a package gives them.
        expected = {"bin/vague": 0o755, "share/man/man1/vague.1.gz": 0o644,
                    "share/man/man6/vague-saver.6.gz": 0o644,
                    "share/doc/vague/copyright": 0o644, "share/doc/vague/NOTICE": 0o644,
                    "share/doc/vague/changelog.Debian.gz": 0o644,
                    "share/vague/sample.pcx": 0o644, "share/vague/screenshot.png": 0o644,
                    "share/applications/vague.desktop": 0o644,
                    "share/metainfo/invalid.vague.vague.metainfo.xml": 0o644,
                    "share/icons/hicolor/scalable/apps/vague.svg": 0o644,
                    "share/xscreensaver/config/vague.xml": 0o644,
                    "libexec/xscreensaver/vague": 0o755,
                    "share/bash-completion/completions/vague": 0o644,
                    "share/zsh/site-functions/_vague": 0o644,
                    "share/fish/vendor_completions.d/vague.fish": 0o644}
        for n in (16, 22, 24, 32, 48, 64, 128, 256):
            expected[f"share/icons/hicolor/{n}x{n}/apps/vague.png"] = 0o644
        if has_window:
            expected["lib/vague/vague-window.so"] = 0o644
        if has_converter:
            expected["lib/vague/vague-convert.so"] = 0o644
        found = {}
        for root, _, files in os.walk(prefix):
            for f in files:
                path = os.path.join(root, f)
                found[os.path.relpath(path, prefix)] = stat.S_IMODE(os.lstat(path).st_mode)
        check.equal("files", "installed files and their modes", found, expected)
        with gzip.open(os.path.join(prefix, "share/man/man1/vague.1.gz")) as f, \
                open(os.path.join(build, "vague.1"), "rb") as g:
            check.true("files", "the man page is the build's, compressed", f.read() == g.read())
        with open(os.path.join(prefix, "share/doc/vague/copyright"), "rb") as f, \
                open(os.path.join(source_dir, "LICENSE"), "rb") as g:
            check.true("files", "copyright is the licence", f.read() == g.read())

        installed = os.path.join(prefix, "bin/vague")
        version = subprocess.run([installed, "--version"], capture_output=True, text=True)
        built = subprocess.run([program, "--version"], capture_output=True, text=True)
        check.equal("version", "--version of the installed program", version.stdout, built.stdout)

        # The screensaver's hack for xscreensaver runs the installed program
        # with the settings as vague's options (here: a bad window id, which
        # the program refuses).
        hack = subprocess.run([os.path.join(prefix, "libexec/xscreensaver/vague"),
                               "-amplitude=47", "-window-id", "0"], capture_output=True,
                              text=True, timeout=30)
        check.true("saver hack", f"runs the program ({hack.stderr.strip()!r})",
                   hack.returncode == 64 and "-window-id" in hack.stderr)

        picture = os.path.join(source_dir, "examples/sample.pcx")
        ref = headless(program, work, "built", picture)
        got = headless(installed, work, "installed", picture)
        check.true("headless", f"the run ends with 0 (got {got.status}, {got.stderr.strip()})",
                   got.status == 0 and len(got.snaps) == 2)
        check.true("headless", "the same snapshots as the build tree's program",
                   [s.__dict__ for s in got.snaps] == [s.__dict__ for s in ref.snaps])

        # The converter's module, found from the prefix as the window's is.
        if has_converter:
            photo = os.path.join(work, "photo.ppm")
            with open(photo, "wb") as f:
                f.write(b"P6\n8 6\n255\n" + b"".join(bytes((x * 30, y * 40, 90))
                                                       for y in range(6) for x in range(8)))
            out = os.path.join(work, "photo.pcx")
            r = subprocess.run([installed, f"--convert={out}", photo], capture_output=True,
                               text=True, timeout=60)
            check.true("converter", f"--convert from the prefix ends with 0 ({r.stderr.strip()})",
                       r.returncode == 0 and os.path.getsize(out) > 128 + 769)

        # Moved as a whole, and started through a symbolic link from
        # elsewhere (as /usr/local/bin/vague -> /opt/vague/bin/vague).
        moved = os.path.join(work, "moved")
        os.rename(prefix, moved)
        link_dir = os.path.join(work, "links")
        os.makedirs(link_dir)
        link = os.path.join(link_dir, "vague")
        os.symlink(os.path.join(moved, "bin/vague"), link)

        if not has_window:
            print("install_prefix: this build has no window host; window checks skipped")
        elif not all(shutil.which(t) for t in ("Xvfb", "xdotool")):
            print("install_prefix: Xvfb or xdotool missing; window checks skipped")
        else:
            x = w.Xvfb(800, 600)
            try:
                os.rename(moved, prefix)
                window_opens(check, "window from the prefix", x, installed, work, picture)
                os.rename(prefix, moved)
                window_opens(check, "window after a move", x, os.path.join(moved, "bin/vague"),
                             work, picture)
                window_opens(check, "window through a link", x, link, work, picture)

                # The module gone: the places looked in are named.
                shutil.rmtree(os.path.join(moved, "lib"))
                r = subprocess.run([link, "--display=window", picture], capture_output=True,
                                   text=True, env=x.env(), timeout=30)
                check.equal("no module", "exit status", r.returncode, 69)
                check.true("no module", f"names where it looked (got {r.stderr!r})",
                           os.path.join(moved, "lib/vague/vague-window.so") in r.stderr
                           and os.path.join(moved, "bin/vague-window.so") in r.stderr)
            finally:
                x.proc.kill()
                x.proc.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The start-up of the whole program as a user meets it, through the
headless host and its snapshots: the start screen for names of every
length, the prompt and its line editor, every way the start-up can fail
(with its screen, its standard output and its exit code), and a picture
that changes on disk while the start screen waits.

Usage: startup_screens.py PROGRAM SOURCE_DIR
"""

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

CHECK = "la vérification de l'image"
NOT_FOUND = "Fichier introuvable"
BAD_SIZE = "Elle doit être au format PCX : 320x200 pixels en 265 couleurs"
PROMPT = "Entrez le nom d'une image au format PCX v5.0 en 320x200 pixels et 256 couleurs :"
NO_MEMORY = "Pas assez de mémoire libre pour allouer un tampon d'écran !"
RUNTIME_100 = re.compile(rb"\ARuntime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.\r?\n\Z")


def start_screen(name):
    """The start screen for `name`: the name line wraps when it is longer
    than 65 characters and moves the help text down."""
    screen = h.blank_screen()
    h.put(screen, 0, 0, "Image source : ", 0x0F)
    end = h.put(screen, 0, 15, name, 0x0A)
    top = (end + 79) // 80 + 1  # the row after the name, then one empty row
    h.put(screen, top, 0, "Programme de déformation d'image avec la fonction 'Sinus'.", 0x07)
    h.put(screen, top + 1, 0,
          "Vous pouvez modifier certains paramètres avec les touches suivantes :", 0x07)
    h.put(screen, top + 3, 0, "Haut/Bas", 0x0A)
    h.put(screen, top + 3, 8, " : Hauteur de la vague.", 0x07)
    h.put(screen, top + 4, 0, "Gauche/Droite", 0x0A)
    h.put(screen, top + 4, 13, " : Largeur de la vague.", 0x07)
    h.put(screen, top + 6, 28, "--- Pressez une touche :", 0x0E)
    return screen, (52, top + 6)


def prompt_screen(typed, field_shown=None):
    """The prompt on row 0 and the 13-cell field on row 1 holding `typed`."""
    screen = h.blank_screen()
    h.put(screen, 0, 0, PROMPT, 0x0F)
    shown = typed if field_shown is None else field_shown
    h.put(screen, 1, 0, shown, 0x3F)
    h.put(screen, 1, len(shown), " " * (13 - len(shown)), 0x1E)
    return screen


class Fixtures:
    def __init__(self, work):
        self.work = work
        self.good = h.pcx_file(h.test_picture(), h.test_palette())
        self.write("pic.pcx", self.good)

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        h.write_file(self.path(name), data)
        return name


def test_start_screen(check, program, fx):
    """Cell by cell, for names that fit row 0 and names that wrap."""
    n61 = "n" * 61  # with ".pcx": 65 characters, row 0 exactly full
    n62 = "m" * 62  # 66 characters: one wraps onto row 1
    n146 = "w" * 146  # 150 characters: rows 0 and 1 full, 5 on row 2
    accented = "photo-été"
    os.mkdir(fx.path("pics.d"))
    for name in ("pic.img", n61 + ".pcx", n62 + ".pcx", n146 + ".pcx", accented + ".pcx",
                 "pics.d/pic.pcx"):
        fx.write(name, fx.good)
    cases = [
        # case, the program's parameter, the name the screen shows
        ("short name gets .pcx", "pic", "pic.pcx"),
        ("name with its extension", "pic.pcx", "pic.pcx"),
        ("other extension kept", "pic.img", "pic.img"),
        ("65 characters fill row 0", n61, n61 + ".pcx"),
        ("66 characters wrap", n62, n62 + ".pcx"),
        ("150 characters wrap twice", n146, n146 + ".pcx"),
        ("accented name", accented, accented + ".pcx"),
        # The dot of a folder's name is no extension.
        ("folder with a dot", "pics.d/pic", "pics.d/pic.pcx"),
        ("relative path", "./pic", "./pic.pcx"),
    ]
    for number, (case, param, shown) in enumerate(cases):
        run = h.run_vague(program, fx.work, f"start-{number}", [param],
                          keys="snap,Enter,wait:1,snap,Esc")
        check.equal(case, "exit status", run.status, 0)
        if not check.equal(case, "snapshots", len(run.snaps), 2):
            continue
        screen, cursor = start_screen(shown)
        h.compare_screen(check, case, run.snaps[0], screen, cursor)
        check.equal(case, "after the key", run.snaps[1].mode, 19)


def test_prompt(check, program, fx):
    fx.write("photo-été.pcx", fx.good)
    # The file's name on disk is UTF-8, as the host names it.
    check.true("accented file", "photo-été.pcx missing on disk",
               "photo-été.pcx".encode() in os.listdir(fx.work.encode()))

    run = h.run_vague(program, fx.work, "prompt-empty", [], keys="snap,Esc")
    if check.equal("empty prompt", "snapshots", len(run.snaps), 1):
        h.compare_screen(check, "empty prompt", run.snaps[0], prompt_screen(""), (0, 1))

    # Typed names that load: the snapshot after the typing, the start
    # screen with the completed name, and a frame of the picture.
    loads = [
        ("typed name", '"pic"', "pic", "pic.pcx"),
        ("typed with a correction", '"piz",Backspace,"c"', "pic", "pic.pcx"),
        ("typed with its extension", '"pic.pcx"', "pic.pcx", "pic.pcx"),
        ("typed accented name", '"photo-été"', "photo-été", "photo-été.pcx"),
    ]
    for case, typing, field, shown in loads:
        run = h.run_vague(program, fx.work, "prompt-" + case.replace(" ", "-"), [],
                          keys=typing + ",wait:1,snap,Enter,wait:1,snap,Enter,wait:1,snap,Esc")
        check.equal(case, "exit status", run.status, 0)
        if not check.equal(case, "snapshots", len(run.snaps), 3):
            continue
        h.compare_screen(check, case + " (field)", run.snaps[0], prompt_screen(field),
                         (len(field), 1))
        screen, cursor = start_screen(shown)
        h.compare_screen(check, case + " (start screen)", run.snaps[1], screen, cursor)
        check.equal(case, "mode after the start key", run.snaps[2].mode, 19)

    # Esc or an empty Enter: exit 0, nothing shown beyond the prompt, the
    # cursor one row below the editor's end of line.
    cancels = [
        ("Esc on the empty field", "Esc", ""),
        ("Esc after typing", '"abc",Esc', "abc"),
        ("Enter on the empty field", "Enter", ""),
        ("typed and erased", '"ab",Backspace,Backspace,Enter', ""),
    ]
    for case, keys, left in cancels:
        run = h.run_vague(program, fx.work, "cancel-" + case.replace(" ", "-"), [], keys=keys)
        check.equal(case, "exit status", run.status, 0)
        check.equal(case, "standard output", run.stdout, b"")
        h.compare_screen(check, case, run.final, prompt_screen(left), (0, 3))

    # At most 13 characters can be typed; the rest of the keys are ignored.
    case = "typed name cut to 13"
    run = h.run_vague(program, fx.work, "prompt-long", [],
                      keys='"abcdefghijklmnopq",wait:1,snap,Enter')
    check.equal(case, "exit status", run.status, 1)
    if check.equal(case, "snapshots", len(run.snaps), 1):
        h.compare_screen(check, case, run.snaps[0], prompt_screen("abcdefghijklm"), (13, 1))
    screen, cursor = h.report_screen(CHECK, NOT_FOUND, "fichier:abcdefghijklm.pcx")
    h.compare_screen(check, case, run.final, screen, cursor)


def test_failures(check, program, fx):
    """Every way the checks before the start screen end the run."""
    pixels, palette = h.test_picture(), h.test_palette()
    fx.write("onebit.pcx", h.pcx_header(bits=1) + bytes(8000) + b"\x0c" + bytes(768))
    fx.write("square.pcx", h.pcx_file(bytes(65536), palette, 256, 256))
    fx.write("old.pcx", h.pcx_file(pixels, palette, version=3))
    fx.write("rgb.pcx", h.pcx_header(planes=3) + bytes(2000) + b"\x0c" + bytes(768))
    fx.write("notes.img", b"These are not the pictures you are looking for.\n" * 5)
    fx.write("short.pcx", fx.good[:50])
    long_name = "a-very-long-picture-name-that-goes-on-and-on-beyond-the-detail-line-1234"
    fx.write(long_name + "x.pcx", h.pcx_file(bytes(65536), palette, 256, 256))
    os.mkdir(fx.path("folder.pcx"))
    os.mkfifo(fx.path("pipe.pcx"))
    unreadable = fx.write("locked.pcx", fx.good)
    os.chmod(fx.path(unreadable), 0)

    def detail(name):
        return "fichier:" + name

    # A PCX of another size or depth reaches the program's own checks only
    # with --pcx-only: without it the disk converts it (tests/e2e/disk_convert).
    pcx_only = ("--pcx-only",)
    cases = [
        # case, parameter, options, exit status, context, message, detail
        ("missing file", "nothere", (), 1, CHECK, NOT_FOUND, detail("nothere.pcx")),
        ("missing, name over 70", long_name, (), 1, CHECK, NOT_FOUND,
         detail((long_name + ".pcx")[:70])),
        ("1 bit per pixel", "onebit", pcx_only, 1, CHECK, BAD_SIZE, detail("onebit.pcx")),
        ("256x256", "square.pcx", pcx_only, 1, CHECK, BAD_SIZE, detail("square.pcx")),
        ("wrong size, name over 70", long_name + "x", pcx_only, 1, CHECK, BAD_SIZE,
         detail((long_name + "x.pcx")[:70])),
        ("version 3 header", "old", pcx_only, 1, CHECK, BAD_SIZE, detail("old.pcx")),
        ("three planes", "rgb", pcx_only, 1, CHECK, BAD_SIZE, detail("rgb.pcx")),
        ("not a picture", "notes.img", (), 1, CHECK, BAD_SIZE, detail("notes.img")),
        # A folder or a FIFO is no file the program can open: FileExists
        # says no, so the check reports it missing (and a FIFO never hangs).
        ("a folder", "folder", (), 1, CHECK, NOT_FOUND, detail("folder.pcx")),
        ("a FIFO", "pipe", (), 1, CHECK, NOT_FOUND, detail("pipe.pcx")),
        ("no read permission", "locked", (), 1, CHECK, NOT_FOUND, detail("locked.pcx")),
    ]
    for case, param, options, status, context, message, det in cases:
        if case == "no read permission" and os.geteuid() == 0:
            # Root reads a file whatever its permission bits say, so the
            # case cannot be set up; the folder above fails the same check.
            print(f"SKIP {case}: running as root, where permissions do not stop a read")
            continue
        run = h.run_vague(program, fx.work, "fail-" + case.replace(" ", "-"), [param],
                          keys="Esc", options=options, timeout=20)
        check.equal(case, "exit status", run.status, status)
        check.equal(case, "standard output", run.stdout, b"")
        screen, cursor = h.report_screen(context, message, det)
        h.compare_screen(check, case, run.final, screen, cursor)

    # A file shorter than its header: the run-time error report, before
    # any screen is drawn.
    case = "shorter than the header"
    run = h.run_vague(program, fx.work, "fail-short", ["short"], keys="Esc")
    check.equal(case, "exit status", run.status, 100)
    check.true(case, f"standard output {run.stdout!r}", RUNTIME_100.match(run.stdout))
    h.compare_screen(check, case, run.final, h.blank_screen(), (0, 0))
    case = "shorter than the header, output on a terminal"
    run = h.run_vague(program, fx.work, "fail-short-tty", ["short"], keys="Esc",
                      on_terminal=True)
    if run is None:
        print(f"SKIP {case}: no pseudo-terminal")
    else:
        check.equal(case, "exit status", run.status, 100)
        if check.true(case, "text mode", isinstance(run.final, h.TextScreen)):
            line = run.final.text[0].rstrip() + "\n"
            check.true(case, f"row 0 {line!r}", RUNTIME_100.match(line.encode()))
            check.true(case, "more than one row written",
                       all(row.strip() == "" for row in run.final.text[1:]))
            check.equal(case, "cursor", run.final.cursor, (0, 1))

    # The VESA start-up comes before the image: no prompt, no file check.
    vesa = [
        ("old VESA BIOS, no name", [], "--vbe=1.1"),
        ("no VESA BIOS, missing file", ["nothere"], "--vbe=none"),
    ]
    for case, args, option in vesa:
        run = h.run_vague(program, fx.work, "vesa-" + option[6:], args, keys="Esc",
                          options=(option,))
        check.equal(case, "exit status", run.status, 1)
        if check.true(case, "text mode", isinstance(run.final, h.TextScreen)):
            check.true(case, f"VESA report on row 0: {run.final.text[0]!r}",
                       run.final.text[0].startswith("Erreur VESA lors de "))
            check.true(case, "a prompt or a file report",
                       not any("Entrez" in row or "fichier" in row for row in run.final.text))


def test_memory(check, program, fx):
    """The free memory for the two frame buffers, and then for the read
    buffer of the load."""
    name_screen = h.blank_screen()
    h.put(name_screen, 0, 0, "Image source : ", 0x0F)
    h.put(name_screen, 0, 15, "pic.pcx", 0x0A)
    short = [
        ("one byte short", 127999, 1),
        ("far too little", 100000, 28000),
        ("no memory", 0, 128000),
    ]
    for case, memory, missing in short:
        run = h.run_vague(program, fx.work, f"mem-{memory}", ["pic"],
                          options=(f"--memory={memory}",))
        check.equal(case, "exit status", run.status, 0)
        check.equal(case, "standard output", run.stdout.decode("utf-8", "replace"),
                    f"{NO_MEMORY}\n(manque {missing} octets)\n")
        h.compare_screen(check, case, run.final, name_screen, (0, 2))

    # With the output on a terminal the two lines go onto the virtual
    # screen, below the name, where the console's cursor stands.
    case = "one byte short, output on a terminal"
    run = h.run_vague(program, fx.work, "mem-tty", ["pic"], options=("--memory=127999",),
                      on_terminal=True)
    if run is None:
        print(f"SKIP {case}: no pseudo-terminal")
    else:
        check.equal(case, "exit status", run.status, 0)
        screen = h.blank_screen()
        h.put(screen, 0, 0, "Image source : ", 0x0F)
        h.put(screen, 0, 15, "pic.pcx", 0x0A)
        h.put(screen, 2, 0, NO_MEMORY, 0x07)
        h.put(screen, 3, 0, "(manque 1 octets)", 0x07)
        h.compare_screen(check, case, run.final, screen, (0, 4))

    # Exactly 128000 bytes pass the check and show the start screen; the
    # load then needs 256 bytes more for its read buffer.
    enough = [
        ("exactly 128000", 128000, 256),
        ("255 bytes over", 128255, 1),
        ("256 bytes over", 128256, None),
    ]
    for case, memory, missing in enough:
        run = h.run_vague(program, fx.work, f"mem-{memory}", ["pic"],
                          keys="snap,Enter,wait:1,snap,Esc", options=(f"--memory={memory}",))
        check.equal(case, "standard output", run.stdout, b"")
        if run.snaps:
            screen, cursor = start_screen("pic.pcx")
            h.compare_screen(check, case + " (start screen)", run.snaps[0], screen, cursor)
        else:
            check.fail(case, "no start screen")
        if missing is None:
            check.equal(case, "exit status", run.status, 0)
            check.true(case, "no frame", len(run.snaps) == 2 and run.snaps[1].mode == 19)
        else:
            check.equal(case, "exit status", run.status, 1)
            screen, cursor = h.report_screen("l'allouage du tampon de lecture dans le fichier",
                                             "Mémoire libre insuffisante",
                                             f"manque:{missing} octets")
            h.compare_screen(check, case, run.final, screen, cursor)


def test_load_failures(check, program, fx):
    """Failures of the load itself, after the start key."""
    # Header and some data but no room for the palette: the palette read
    # comes short, the run-time error report, in mode 13h.
    fx.write("cut.pcx", fx.good[:228])
    case = "truncated file"
    run = h.run_vague(program, fx.work, "load-cut", ["cut"], keys="snap,Enter")
    check.equal(case, "exit status", run.status, 100)
    check.true(case, f"standard output {run.stdout!r}", RUNTIME_100.match(run.stdout))
    if run.snaps:
        screen, cursor = start_screen("cut.pcx")
        h.compare_screen(check, case + " (start screen)", run.snaps[0], screen, cursor)
    check.equal(case, "mode at the end", getattr(run.final, "mode", None), 19)

    # A picture replaced while the start screen waits for its key: the
    # checks passed, so it is the load's own header test that reports. Only
    # a host on the real clock can wait for the file to change: the
    # terminal host on a pseudo-terminal.
    long_name = "changing-picture-with-a-long-name"  # 37 characters with ".pcx"
    swaps = [
        ("load: version 3", "chg1", h.pcx_file(h.test_picture(), h.test_palette(), version=3),
         "Version de l'image non supportée (demandée : 3.0)"),
        ("load: not a PCX", "chg2", b"\0" * 128 + fx.good[128:],
         "Cette image n'est pas au format Zsoft Paintbrush (.pcx)"),
        ("load: 256x256, would not fit", long_name,
         h.pcx_file(bytes(65536), h.test_palette(), 256, 256),
         "L'image doit avoir une taille de 320x200 ou 256x256 pixels"),
    ]
    for case, name, replacement, message in swaps:
        fx.write(name + ".pcx", fx.good)

        def swap(name=name, replacement=replacement):
            fx.write(name + ".pcx", replacement)
            return b"\r"

        cwd = os.getcwd()
        os.chdir(fx.work)
        try:
            result = h.run_in_terminal([program, "--display=terminal", "--pcx-only", name],
                                       [(b"Pressez une touche", swap)])
        finally:
            os.chdir(cwd)
        if result is None:
            print(f"SKIP {case}: no pseudo-terminal")
            continue
        status, output = result
        check.equal(case, "exit status", status, 1)
        # The exit echo: what the text screen showed last, after the
        # terminal is given back.
        echo = output.replace("\r\n", "\n").rstrip("\n")
        context = ("Erreur lors de " + ("l'affichage de l'image PCX '" + name + ".pcx'")[:63] +
                   " :")
        report = context + "\n└> " + message + "."
        check.true(case, f"the output does not end in the report {report!r}: {echo[-200:]!r}",
                   echo.endswith(report))


def main():
    program = os.path.abspath(sys.argv[1])
    check = h.Checker("startup_screens")
    work = tempfile.mkdtemp(prefix="vague-startup-")
    try:
        fx = Fixtures(work)
        test_start_screen(check, program, fx)
        test_prompt(check, program, fx)
        test_failures(check, program, fx)
        test_memory(check, program, fx)
        test_load_failures(check, program, fx)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()

"""Runs the examples of the man page (doc/vague.1 as the build fills it in,
with the sample's installed place) and checks their statuses.

Every block between .nf and .fi in the EXAMPLES section is one example,
unescaped from roff (\\- \\(aq \\e) and run by bash in a fresh folder that
holds examples/sample.pcx, with `vague` the program under test. A block
that runs vague headless must end with 0 and leave snapshots in each dump
folder it names; one that runs vague otherwise is run with no display and
no terminal and must end with 69; one that converts must end with 0 and
write its picture (or say that the build has no converter); blocks without
vague (ImageMagick), or that need a photo of the user's, are not run.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import harness as h


def examples(man_page):
    with open(man_page, encoding="utf-8") as f:
        text = f.read()
    section = text.split(".SH EXAMPLES", 1)[1].split("\n.SH ", 1)[0]
    blocks = re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.S | re.M)
    unescape = [("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\")]
    for block in blocks:
        for roff, plain in unescape:
            block = block.replace(roff, plain)
        yield block.strip()


def main():
    program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    check = h.Checker("man_examples")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    ran = 0
    # The page as the build makes it (the version and the sample's installed
    # place filled in); the sample's place is a copy in each example's folder.
    page = os.path.join(os.path.dirname(program), "vague.1")
    for block in examples(page):
        block = re.sub(r"\S*/share/vague/sample\.pcx", "examples/sample.pcx", block)
        lines = block.splitlines()
        if not any(line.startswith("vague ") for line in lines):
            continue
        ran += 1
        case = lines[-1][:70]
        # --loop records on the headless host.
        headless = "--display=headless" in block or "--loop" in block
        converts = "--convert=" in block
        if "photo.jpg" in block:
            # Needs a photo of the user's: the converter's own tests cover it.
            ran -= 1
            continue
        with tempfile.TemporaryDirectory() as work:
            os.mkdir(os.path.join(work, "examples"))
            shutil.copy(os.path.join(source, "examples", "sample.pcx"),
                        os.path.join(work, "examples"))
            script = f"vague() {{ {shlex.quote(program)} \"$@\"; }}\nset -e\n{block}\n"
            proc = subprocess.run(["bash", "-c", script], cwd=work, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=120)
            err = proc.stderr.decode("utf-8", "replace")
            if converts:
                outputs = re.findall(r"--convert=(\S+)", block)
                if proc.returncode == 69 and "no picture converter" in err:
                    continue
                if check.equal(case, f"exit status (stderr {err!r})", proc.returncode, 0):
                    for out in outputs:
                        check.true(case, f"{out} is written",
                                   os.path.getsize(os.path.join(work, out)) > 128 + 769)
            elif headless:
                if not check.equal(case, f"exit status (stderr {err!r})", proc.returncode, 0):
                    continue
                for record in re.findall(r"--record=(\S+)", block):
                    path = os.path.join(work, record)
                    check.true(case, f"{record} is written",
                               os.path.exists(path) and os.path.getsize(path) > 0)
                for dump in re.findall(r"--dump=(\S+)", block):
                    names = sorted(os.listdir(os.path.join(work, dump)))
                    check.true(case, f"{dump}: final.json and numbered snapshots, got {names}",
                               "final.json" in names and "000001.json" in names)
            else:
                check.equal(case, "exit status without display and terminal",
                            proc.returncode, 69)
                check.true(case, f"says what it needs (got {err!r})", "--keys=SCRIPT" in err)
    check.true("man page", f"headless examples found ({ran} run)", ran >= 2)
    check.finish()


main()

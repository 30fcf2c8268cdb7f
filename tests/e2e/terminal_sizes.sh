#!/usr/bin/env bash
# The terminal host in terminals of sizes no screen has but a terminal may
# report (stty takes up to 65535 rows and columns): the run goes through the
# start screen, the animation and Esc, typed by a key script, and ends with
# exit code 0, using memory for what it draws, not for the
# size the terminal claims. In the largest, the start screen and the
# picture must show where they belong: centred.
#
# Usage: terminal_sizes.sh PROGRAM SOURCE_DIR. Exit 77 (skipped) without python3.
set -u
program=$1
source_dir=$2
if ! command -v python3 >/dev/null 2>&1; then
    echo "SKIP: python3 is not installed"
    exit 77
fi
exec python3 - "$program" "$source_dir/examples/sample.pcx" <<'EOF'
import os, pty, re, select, sys, time

program, picture = sys.argv[1], sys.argv[2]
# Far more than the frame of the largest picture needs; a frame of the
# terminal's claimed size would need gigabytes.
MAX_RSS_KB = 256 * 1024
KEYS = "wait:10,Space,wait:20,Right,wait:5,Esc"

failures = 0
def fail(message):
    global failures
    failures += 1
    print("FAIL:", message)

def run(columns, rows):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", COLORTERM="truecolor", LC_ALL="C.UTF-8")
        os.execvp("sh", ["sh", "-c", f'stty rows {rows} cols {columns} && exec "$0" "$@"',
                         program, "--display=terminal", f"--keys={KEYS}", picture])
    out = bytearray()
    status = None
    deadline = time.monotonic() + 60  # a generous limit, not a measure
    while time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                data = os.read(fd, 1 << 20)
            except OSError:
                data = b""
            out.extend(data)
            if data:
                continue
        done, st, usage = os.wait4(pid, os.WNOHANG)
        if done:
            status, rss = st, usage.ru_maxrss
            break
    if status is None:
        os.kill(pid, 9)
        _, status, usage = os.wait4(pid, 0)
        fail(f"{columns}x{rows}: the run did not end: {bytes(out[-300:])!r}")
        return None
    # What is left to read after the end.
    while True:
        r, _, _ = select.select([fd], [], [], 0.2)
        if not r:
            break
        try:
            data = os.read(fd, 1 << 20)
        except OSError:
            break
        if not data:
            break
        out.extend(data)
    os.close(fd)
    name = f"{columns}x{rows}"
    if os.WIFSIGNALED(status):
        fail(f"{name}: killed by signal {os.WTERMSIG(status)}")
    elif os.WEXITSTATUS(status) != 0:
        fail(f"{name}: exit status {os.WEXITSTATUS(status)}: {bytes(out[-300:])!r}")
    else:
        print(f"ok: {name}: the run ends with 0")
    if rss > MAX_RSS_KB:
        fail(f"{name}: {rss // 1024} MiB of memory for what is drawn")
    else:
        print(f"ok: {name}: {rss // 1024} MiB of memory at most")
    return bytes(out)

# The largest: the start screen centred, the picture in its capped area.
out = run(65535, 65535)
if out is not None:
    # The text screen's first row at row (65535 - 25) / 2 + 1, column
    # (65535 - 80) / 2 + 1 of the terminal (1-based, as CSI H counts).
    text_top, text_left = (65535 - 25) // 2 + 1, (65535 - 80) // 2 + 1
    moves = [(int(r), int(c)) for r, c in re.findall(rb"\x1b\[(\d+);(\d+)H", out)]
    if moves and min(r for r, _ in moves) >= min(text_top, (65535 - 240) // 2 + 1) and \
            any(r == text_top + 4 for r, _ in moves):
        print("ok: 65535x65535: the start screen centred")
    else:
        fail(f"65535x65535: cursor moves outside the centred screen: {moves[:5]}")
    if b"Hauteur de la vague" in out:
        print("ok: 65535x65535: the start screen's text")
    else:
        fail("65535x65535: no start screen text")
    # The picture: 640 half blocks a row at most, from column 32448.
    pic_left = (65535 - 640) // 2 + 1
    if out.count("▀".encode()) + out.count("▄".encode()) > 1000 and \
            any(c == pic_left for _, c in moves):
        print("ok: 65535x65535: the picture in its 640x240 area")
    else:
        fail("65535x65535: no picture in its area")
    if b"\x1b[?1049l" in out[-200:]:
        print("ok: 65535x65535: the alternate screen left at the end")
    else:
        fail("65535x65535: the alternate screen not left at the end")

for columns, rows in [(65535, 1), (1, 65535), (1, 1)]:
    run(columns, rows)

if failures:
    print(f"{failures} check(s) failed")
    sys.exit(1)
print("all size checks passed")
EOF

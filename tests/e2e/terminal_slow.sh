#!/usr/bin/env bash
# The terminal host on a slow line (as over SSH): a terminal that takes the
# program's output at 200 KB/s, far below what 35 frames a second of 24-bit
# half blocks need. Frames must be skipped, never queued: the frames the
# program writes are whole (each synchronized update closed), and after Esc
# the program writes no more than the frame on its way and its goodbye
# (leaving the alternate screen), instead of a backlog of old frames. The
# line's pace is simulated with the clock; the checks count bytes, never
# time.
#
# Usage: terminal_slow.sh PROGRAM SOURCE_DIR. Exit 77 (skipped) without python3.
set -u
program=$1
source_dir=$2
if ! command -v python3 >/dev/null 2>&1; then
    echo "SKIP: python3 is not installed"
    exit 77
fi
exec python3 - "$program" "$source_dir/examples/sample.pcx" <<'EOF'
import fcntl, os, pty, select, struct, sys, termios, time

program, picture = sys.argv[1], sys.argv[2]
RATE = 200_000          # bytes a second the slow terminal takes
SLOW_SECONDS = 3.0

pid, fd = pty.fork()
if pid == 0:
    os.environ.update(TERM="xterm-256color", COLORTERM="truecolor")
    os.execv(program, [program, "--display=terminal", picture])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 200, 0, 0))
os.kill(pid, 28)  # SIGWINCH: the size is set after the start

out = bytearray()
def read_for(seconds, limit_per_tick=None, tick=0.02):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], tick)
        if r:
            try:
                data = os.read(fd, limit_per_tick or 1 << 20)
            except OSError:
                return False
            if not data:
                return False
            out.extend(data)
            if limit_per_tick:
                time.sleep(tick)
    return True

def fail(message):
    print("FAIL:", message)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    sys.exit(1)

deadline = time.monotonic() + 15
while b"Pressez une touche" not in out and time.monotonic() < deadline:
    read_for(0.1)
if b"Pressez une touche" not in out:
    fail("no start screen")
os.write(fd, b" ")
read_for(0.5)

# The slow line: RATE bytes a second, in ticks of 20 ms.
start = len(out)
read_for(SLOW_SECONDS, limit_per_tick=int(RATE * 0.02))
slow = bytes(out[start:])
frames = slow.count(b"\x1b[?2026h")
print(f"slow line: {len(slow)} bytes, {frames} frames in {SLOW_SECONDS:.0f} s")
if frames == 0:
    fail("no frame at all on the slow line")

# Esc, still on the slow line: what comes after it is at most the frame on
# its way (and what the terminal's buffer held), not a queue of frames.
os.write(fd, b"\x1b")
esc_at = len(out)
status = None
deadline = time.monotonic() + 60  # a generous limit, not a measure
while time.monotonic() < deadline:
    done, st = os.waitpid(pid, os.WNOHANG)
    if done:
        status = st
        break
    read_for(0.02, limit_per_tick=int(RATE * 0.02))
read_for(0.3)
if status is None:
    fail("Esc did not end the run on the slow line")
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail(f"exit status {status}")
# The largest whole frame seen, and the bytes after Esc; the pseudo
# terminal itself buffers up to 64 KiB of what was written before.
largest = max(len(f) for f in bytes(out).split(b"\x1b[?2026h")[1:-1] or [b""])
after = len(out) - esc_at
print(f"after Esc: {after} bytes; the largest frame: {largest} bytes")
if after > 2 * largest + 64 * 1024:
    fail(f"{after} bytes after Esc, frames of at most {largest}: frames were queued")
begin, finish = out.count(b"\x1b[?2026h"), out.count(b"\x1b[?2026l")
# Leaving puts a closing 2026l of its own after the last frame.
if finish not in (begin, begin + 1):
    fail(f"{begin} frames begun but {finish} closed")
if not out.rstrip().endswith(b"\x1b[?1049l") and b"\x1b[?1049l" not in out[-400:]:
    fail("the alternate screen was not left at the end")
print("ok: frames skipped on a slow line, whole, and Esc at once")
EOF

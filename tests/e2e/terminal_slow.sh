#!/usr/bin/env bash
# The terminal host on a slow line (as over SSH): a terminal that takes the
# program's output at 200 KB/s, far below what 35 frames a second of 24-bit
# half blocks need. Frames must be skipped, never queued: the frames the
# program writes are whole (each synchronized update closed), their number
# follows what the line carries, and Esc ends the run at once, after at most
# the frame on its way, instead of after a backlog of old frames.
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
per_second = frames / SLOW_SECONDS
print(f"slow line: {len(slow)} bytes, {frames} frames in {SLOW_SECONDS:.0f} s")
if frames == 0:
    fail("no frame at all on the slow line")
if per_second > 20:
    fail(f"{per_second:.1f} frames a second cannot pass a line of {RATE} bytes a second")

# Esc, still on the slow line: the run must end within the time of about one
# frame of this size, not after a queue of them.
os.write(fd, b"\x1b")
sent = time.monotonic()
status = None
while time.monotonic() - sent < 10:
    done, st = os.waitpid(pid, os.WNOHANG)
    if done:
        status = st
        break
    read_for(0.02, limit_per_tick=int(RATE * 0.02))
ended = time.monotonic() - sent
read_for(0.3)
if status is None:
    fail("Esc did not end the run within 10 s on the slow line")
print(f"Esc to the end of the run: {ended:.2f} s")
if ended > 2.0:
    fail(f"the run took {ended:.2f} s to end after Esc: frames were queued")
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail(f"exit status {status}")
begin, finish = out.count(b"\x1b[?2026h"), out.count(b"\x1b[?2026l")
# Leaving puts a closing 2026l of its own after the last frame.
if finish not in (begin, begin + 1):
    fail(f"{begin} frames begun but {finish} closed")
if not out.rstrip().endswith(b"\x1b[?1049l") and b"\x1b[?1049l" not in out[-400:]:
    fail("the alternate screen was not left at the end")
print("ok: frames skipped on a slow line, whole, and Esc at once")
EOF

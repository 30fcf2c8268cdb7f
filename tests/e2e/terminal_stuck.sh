#!/usr/bin/env bash
# The terminal host on a terminal that takes nothing more (a stalled line):
# SIGTERM ends the run, which then cannot write its goodbye. The line
# settings must be back all the same (a shell on that terminal works again),
# and the process must end, by that signal, without waiting for the
# terminal to read again.
#
# Usage: terminal_stuck.sh PROGRAM SOURCE_DIR. Exit 77 (skipped) without python3.
set -u
program=$1
source_dir=$2
if ! command -v python3 >/dev/null 2>&1; then
    echo "SKIP: python3 is not installed"
    exit 77
fi
exec python3 - "$program" "$source_dir/examples/sample.pcx" <<'EOF'
import os, pty, select, signal, sys, termios, time

program, picture = sys.argv[1], sys.argv[2]

pid, fd = pty.fork()
if pid == 0:
    os.environ.update(TERM="xterm-256color", COLORTERM="truecolor", LC_ALL="C.UTF-8")
    os.execvp("sh", ["sh", "-c", 'stty rows 60 cols 200 && exec "$0" "$@"',
                     program, "--display=terminal", "--keys=wait:5,Space", picture])

def fail(message):
    print("FAIL:", message)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    sys.exit(1)

def line_settings_restored():
    lflag = termios.tcgetattr(fd)[3]
    return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)

# Read until the animation is drawn, then read nothing more: the terminal's
# buffer fills with the next frames and the program's writes stop.
out = bytearray()
deadline = time.monotonic() + 30  # generous limits, not measures
while "▀".encode() not in out and time.monotonic() < deadline:
    r, _, _ = select.select([fd], [], [], 0.1)
    if r:
        out.extend(os.read(fd, 1 << 16))
if "▀".encode() not in out:
    fail("no animation")
if line_settings_restored():
    fail("the program did not take the terminal over")
time.sleep(1)  # frames go on being written until the line is full

os.kill(pid, signal.SIGTERM)
deadline = time.monotonic() + 30
while not line_settings_restored() and time.monotonic() < deadline:
    time.sleep(0.1)
if line_settings_restored():
    print("ok: the line settings are back, though the terminal takes nothing")
else:
    fail("the line settings were not put back")

# The goodbye is written within a bound: the process ends though the
# terminal still reads nothing.
status = None
deadline = time.monotonic() + 30
while status is None and time.monotonic() < deadline:
    done, st = os.waitpid(pid, os.WNOHANG)
    if done:
        status = st
    else:
        time.sleep(0.1)
if status is None:
    fail("the run ended by SIGTERM waits for the stalled terminal")
if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGTERM:
    fail(f"ended with status {status}, not by SIGTERM")
print("ok: SIGTERM ends the run on a stalled terminal, by that signal")
EOF

#!/usr/bin/env bash
# The terminal host on a pseudo-terminal driven by this script, which plays
# the terminal: it reads what the program writes and answers the graphics
# questions (or not, or late, in pieces). Checked, each with the line
# settings back afterwards and the status of the signal:
#   - Ctrl+C (also among junk answers), SIGTERM and SIGUSR1 while the program
#     waits for the answers, before it has taken the terminal over;
#   - every other signal whose default action ends the process (SIGALRM,
#     SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, a real-time
#     signal) during the animation: the normal screen back as well;
#   - answers that come after the questions' timeout, byte by byte with
#     pauses longer than the escape delay, are not typed into the prompt,
#     and their ESC does not end the run;
#   - a kitty answer that never ends holds no key typed after its time.
# Every wait has a generous limit and waits for what the user would see;
# none measures time.
#
# Usage: terminal_signals.sh PROGRAM SOURCE_DIR. Exit 77 (skipped) without python3.
set -u
program=$1
source_dir=$2
if ! command -v python3 >/dev/null 2>&1; then
    echo "SKIP: python3 is not installed"
    exit 77
fi
exec python3 - "$program" "$source_dir/examples/sample.pcx" <<'EOF'
import os, pty, re, resource, select, signal, sys, termios, time

program, picture = sys.argv[1], sys.argv[2]
failures = []
DA1_QUERY = b"\x1b[c"
ALT_ON, ALT_OFF = b"\x1b[?1049h", b"\x1b[?1049l"
HALF_BLOCK = "▀".encode()


def fail(case, message):
    failures.append(f"{case}: {message}")
    print(f"FAIL {case}: {message}")


class Terminal:
    """vague in a shell on a pseudo-terminal; the shell outlives it, prints
    its status and keeps the terminal open for the settings to be read."""

    def __init__(self, *args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # Python ignores it
            os.environ.update(TERM="xterm-256color", COLORTERM="truecolor", LC_ALL="C.UTF-8")
            os.execvp("sh", ["sh", "-c",
                             'trap : INT QUIT; stty rows 30 cols 100; "$0" "$@"; '
                             'echo "STATUS=$?"; exec sleep 60',
                             program, "--display=terminal", *args])
        self.out = bytearray()

    def read(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                try:
                    self.out.extend(os.read(self.fd, 1 << 16))
                except OSError:
                    return

    def wait_for(self, pattern, seconds=20, start=0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if pattern in self.out[start:]:
                return True
            self.read(0.05)
        return pattern in self.out[start:]

    def write(self, data):
        os.write(self.fd, data)

    def vague_pid(self):
        """The shell's child: vague."""
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == self.pid and fields[0] != "Z":
                    return int(entry)
        return None

    def status(self, seconds=20):
        if not self.wait_for(b"STATUS=", seconds):
            return None
        self.read(0.1)
        m = re.search(rb"STATUS=(\d+)", bytes(self.out))
        return int(m.group(1)) if m else None

    def settings_restored(self):
        iflag, _, _, lflag = termios.tcgetattr(self.fd)[:4]
        return (bool(lflag & termios.ECHO) and bool(lflag & termios.ICANON) and
                bool(lflag & termios.IEXTEN) and bool(iflag & termios.ICRNL) and
                bool(iflag & termios.IXON))

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def expect_end(case, term, status, alternate=False):
    got = term.status()
    if got != status:
        fail(case, f"exit status {got}, expected {status}")
    elif not term.settings_restored():
        fail(case, f"line settings not restored: {termios.tcgetattr(term.fd)[:4]}")
    elif alternate and ALT_OFF not in term.out[term.out.rfind(ALT_ON):]:
        fail(case, "still on the alternate screen")
    else:
        print(f"ok: {case}")


# --- A signal while the program waits for the answers -----------------------
def during_questions(case, act, status):
    term = Terminal(picture)
    try:
        if not term.wait_for(DA1_QUERY):
            fail(case, "the questions were not asked")
            return
        act(term)
        expect_end(case, term, status)
    finally:
        term.close()


during_questions("Ctrl+C during the questions", lambda t: t.write(b"\x03"), 130)
during_questions("Ctrl+C among junk answers",
                 lambda t: t.write(b"\x1b[?1;0;256S\x1b[6;1\x03" + b"6;8tq"), 130)
during_questions("SIGTERM during the questions",
                 lambda t: os.kill(t.vague_pid(), signal.SIGTERM), 128 + signal.SIGTERM)
during_questions("SIGUSR1 during the questions",
                 lambda t: os.kill(t.vague_pid(), signal.SIGUSR1), 128 + signal.SIGUSR1)


# --- The other signals that end a process, during the animation --------------
def animating():
    term = Terminal("--keys=wait:5,Space", picture)
    if term.wait_for(DA1_QUERY):
        term.write(b"\x1b[?62;22c")  # a terminal without pictures: half blocks
    return term, term.wait_for(HALF_BLOCK)


fatal = ["SIGALRM", "SIGUSR1", "SIGUSR2", "SIGXCPU", "SIGVTALRM", "SIGPROF", "SIGPIPE"]
for name in fatal + ["SIGRTMIN+3"]:
    number = signal.SIGRTMIN + 3 if name == "SIGRTMIN+3" else getattr(signal, name)
    case = f"{name} during the animation"
    term, shown = animating()
    try:
        if not shown:
            fail(case, "no animation")
            continue
        os.kill(term.vague_pid(), number)
        expect_end(case, term, 128 + number, alternate=True)
    finally:
        term.close()

# --- Answers after the questions' timeout, in pieces --------------------------
case = "late answers byte by byte at the prompt"
term = Terminal()
try:
    # Nothing answered: the program takes the terminal over after its wait.
    if not term.wait_for(ALT_ON) or not term.wait_for(b"Entrez le nom"):
        fail(case, "no prompt")
    else:
        for byte in b"\x1b[6;16;8t\x1b[?62;4c":
            term.write(bytes([byte]))
            term.read(0.06)  # longer than the escape delay
        start = len(term.out)
        term.write(b"zq")
        # Each key is drawn as it is read: wait for the last one.
        if not term.wait_for(b"q", start=start) or b"STATUS=" in term.out:
            fail(case, "the name typed after the answers is not shown "
                 f"(the run ended: {b'STATUS=' in term.out})")
        else:
            term.read(0.3)
            term.write(b"\x1b")
            got = term.status()
            echo = bytes(term.out[term.out.rfind(ALT_OFF) + len(ALT_OFF):])
            echo = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", echo).decode("utf-8", "replace")
            if got != 0:
                fail(case, f"Esc gave status {got}")
            elif not re.search(r"^ *zq *\r?$", echo, re.M):
                fail(case, f"the name field is not 'zq': {echo!r}")
            else:
                print(f"ok: {case}")
finally:
    term.close()

case = "a kitty answer that never ends"
term = Terminal(picture)
try:
    if term.wait_for(DA1_QUERY):
        term.write(b"\x1b[?62;22c")
    if not term.wait_for(b"Pressez une touche"):
        fail(case, "no start screen")
    else:
        term.write(b"\x1b_Gi=31;OK")
        term.read(1.5)  # past the time an answer may take
        term.write(b" ")
        if not term.wait_for(HALF_BLOCK):
            fail(case, "Space typed afterwards did not start the animation")
        else:
            term.write(b"\x1b")
            expect_end(case, term, 0, alternate=True)
finally:
    term.close()

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")
EOF

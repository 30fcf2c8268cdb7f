#!/bin/bash
# The graphics screen in real terminal emulators on a virtual X server:
# xterm -ti vt340 (sixel) and kitty (kitty graphics), each detected with
# --graphics=auto, screenshots compared with the headless host's frames.
# Usage: terminal_graphics_xvfb.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
here=$(dirname "$0")
python3 "$here/terminal_graphics.py" xterm "$@"
xterm_status=$?
python3 "$here/terminal_graphics.py" kitty "$@"
kitty_status=$?
# Failed if either failed; skipped only if both were skipped.
for s in $xterm_status $kitty_status; do
    if [ "$s" -ne 0 ] && [ "$s" -ne 77 ]; then exit 1; fi
done
if [ $xterm_status -eq 77 ] && [ $kitty_status -eq 77 ]; then exit 77; fi
exit 0

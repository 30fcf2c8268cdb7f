#!/bin/bash
# The graphics screen in real terminal emulators on a virtual X server:
# xterm -ti vt340 (sixel) and kitty (kitty graphics), each detected with
# --graphics=auto, screenshots compared with the headless host's frames, and
# xterm with tmux inside, with and without tmux's passthrough.
# Usage: terminal_graphics_xvfb.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
here=$(dirname "$0")
# Failed if any failed; skipped only if all were skipped.
failed=0
passed=0
for which in xterm kitty tmux-on tmux-off; do
    python3 "$here/terminal_graphics.py" "$which" "$@"
    case $? in
        0) passed=1 ;;
        77) ;;
        *) failed=1 ;;
    esac
done
[ $failed -eq 0 ] || exit 1
[ $passed -eq 1 ] || exit 77
exit 0

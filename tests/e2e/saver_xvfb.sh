#!/bin/bash
# The screensaver on a virtual X server, in a window that the test makes
# (python3-xlib): -window-id and $XSCREENSAVER_WINDOW with -root.
# Usage: saver_xvfb.sh PROGRAM SOURCE_DIR
set -u
[ -e "$(dirname "$1")/vague-window.so" ] || {
    echo "SKIP: this build has no window host (SDL2's development files were missing)"
    exit 77
}
# Debian's python3 has python3-xlib; another one first in PATH may not.
for python in python3 /usr/bin/python3; do
    if command -v "$python" >/dev/null && "$python" -c 'import Xlib' 2>/dev/null; then
        exec "$python" "$(dirname "$0")/saver_xvfb.py" "$@"
    fi
done
echo "SKIP: python3-xlib is missing"
exit 77

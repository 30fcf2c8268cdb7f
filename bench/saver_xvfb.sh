#!/bin/bash
# The screensaver's CPU use when its window is shown, unmapped or covered
# (bench/saver_xvfb.py).
# Usage: bench/saver_xvfb.sh [PROGRAM [PICTURE]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/vague}
picture=${2:-$here/../examples/sample.pcx}
command -v Xvfb >/dev/null || { echo "saver_xvfb: Xvfb is missing"; exit 77; }
for python in python3 /usr/bin/python3; do
    if command -v "$python" >/dev/null && "$python" -c 'import Xlib' 2>/dev/null; then
        exec "$python" "$here/saver_xvfb.py" "$program" "$picture"
    fi
done
echo "saver_xvfb: python3-xlib is missing"
exit 77

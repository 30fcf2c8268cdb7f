#!/bin/bash
# The window host on a virtual X server: text mode against the console
# font's glyphs, the wave at 4:3, keys, screenshots, the ways a run ends.
# Usage: window_xvfb.sh PROGRAM SOURCE_DIR [PICTURE]
set -u
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
[ -e "$(dirname "$1")/vague-window.so" ] || {
    echo "SKIP: this build has no window host (SDL2's development files were missing)"
    exit 77
}
exec python3 "$(dirname "$0")/window_xvfb.py" "$@"

#!/bin/bash
# The launcher's Exec line, with and without a picture, started as a
# desktop starts it: without a terminal.
# Usage: desktop_entry.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
[ -e "$(dirname "$1")/vague-window.so" ] || {
    echo "SKIP: this build has no window host (SDL2's development files were missing)"
    exit 77
}
exec python3 "$(dirname "$0")/desktop_entry.py" "$@"

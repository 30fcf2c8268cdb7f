#!/bin/bash
# The start-up of the whole program as a user meets it: start screen,
# prompt, every failure of the checks and of the load, with their screens,
# standard output and exit codes.
# Usage: startup.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "startup: python3 is missing"; exit 77; }
PYTHONDONTWRITEBYTECODE=1 exec python3 "$(dirname "$0")/startup_screens.py" "$1" "$2"

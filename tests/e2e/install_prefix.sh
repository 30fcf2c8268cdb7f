#!/bin/bash
# An install to a prefix gives a program that runs from there with all it
# needs: the window module found relative to the program, under any prefix,
# after a move and through a symbolic link; the man page and the licence.
# Usage: install_prefix.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
command -v cmake >/dev/null || { echo "SKIP: cmake is missing"; exit 77; }
PYTHONDONTWRITEBYTECODE=1 exec python3 "$(dirname "$0")/install_prefix.py" "$@"

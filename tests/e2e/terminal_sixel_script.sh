#!/bin/bash
# The sixel pictures of the terminal host under script(1), decoded by
# sixel2png and compared with the headless host's frames.
# Usage: terminal_sixel_script.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
exec python3 "$(dirname "$0")/terminal_graphics.py" script "$@"

#!/bin/bash
# The animation frame by frame after the start key, compared pixel by pixel
# with frames computed from the decoded picture; its palette, fill colour,
# settings and phase; Esc in the animation and on the start screen.
# Usage: animation.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "animation: python3 is missing"; exit 77; }
PYTHONDONTWRITEBYTECODE=1 exec python3 "$(dirname "$0")/animation_frames.py" "$1" "$2"

#!/usr/bin/env bash
# Frames a second and CPU of the sixel graphics screen in xterm -ti vt340 on
# a virtual X server, at 35 and 70 frames a second, for pictures of 320x240,
# 640x480 and 960x720.
# Usage: bench/terminal_graphics_xterm.sh [PROGRAM] [SECONDS] [IMAGE]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/vague}
seconds=${2:-8}
image=${3:-$here/examples/sample.pcx}
for tool in Xvfb xterm python3; do
    command -v $tool >/dev/null || {
        echo "$tool is not installed"
        exit 1
    }
done
exec python3 "$here/bench/terminal_graphics_xterm.py" "$program" "$image" "$seconds"

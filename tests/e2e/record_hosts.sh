#!/bin/bash
# Recording on the hosts of the real clock: the terminal (on a
# pseudo-terminal) and the window (on its own Xvfb, when there is one). Every
# refresh is in the file, also those the host did not draw.
# Usage: record_hosts.sh PROGRAM SOURCE_DIR
set -u
for python in python3 /usr/bin/python3; do
  if command -v "$python" >/dev/null && "$python" -c 'import PIL' 2>/dev/null; then
    PYTHONDONTWRITEBYTECODE=1 exec "$python" "$(dirname "$0")/record_hosts.py" "$1" "$2"
  fi
done
echo "record_hosts: no python3 with Pillow (Debian package python3-pil)"
exit 77

#!/bin/bash
# The disk converts: a picture of every format the converter reads, named on
# the command line or typed at the prompt, and recorded, shows the frames
# that converting it first and running the PCX shows; --pcx-only, a missing
# converter module, a damaged picture and a file that is no picture reach the
# program as they are.
# Usage: disk_convert.sh PROGRAM SOURCE_DIR
set -u
for python in python3 /usr/bin/python3; do
  if command -v "$python" >/dev/null && "$python" -c 'import PIL' 2>/dev/null; then
    PYTHONDONTWRITEBYTECODE=1 exec "$python" "$(dirname "$0")/disk_convert.py" "$1" "$2"
  fi
done
echo "disk_convert: no python3 with Pillow (Debian package python3-pil)"
exit 77

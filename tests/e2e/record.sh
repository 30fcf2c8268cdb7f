#!/bin/bash
# Recording: every format decoded by an independent decoder (Pillow, ffmpeg)
# and compared frame by frame with the snapshots of the same run; the
# delays against the refresh rate; the seamless loop; ffprobe's rate and
# aspect; and the failures (unknown extension, no ffmpeg, a full disk, a
# folder gone, an interrupted recording).
# Usage: record.sh PROGRAM SOURCE_DIR
set -u
for python in python3 /usr/bin/python3; do
  if command -v "$python" >/dev/null && "$python" -c 'import PIL' 2>/dev/null; then
    PYTHONDONTWRITEBYTECODE=1 exec "$python" "$(dirname "$0")/record_files.py" "$1" "$2"
  fi
done
echo "record: no python3 with Pillow (Debian package python3-pil)"
exit 77

#!/usr/bin/env bash
# One seamless period of the wave (128 refreshes at the starting settings)
# recorded by vague --loop as GIF and APNG, beside the usual tools run on
# the very same frames: ImageMagick (convert -delay 3 -loop 0, and with
# -layers Optimize), gifsicle -O3 on ImageMagick's plain GIF, ffmpeg's APNG
# and GIF muxers. Two pictures: the sample, and a photo-like one made here
# (gradients and noise in 256 colours, or the first picture of a corpus
# folder given as PCX_CORPUS). Times are wall-clock seconds of each command
# alone (the frames for the peers are extracted beforehand, not counted).
# Usage: bench/record_peers.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$PWD/$build/vague
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python=""
for p in python3 /usr/bin/python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import PIL' 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || { echo "record_peers.sh: needs python3 with Pillow (python3-pil)" >&2; exit 1; }

# The photo-like picture: smooth gradients, a few shapes, noise.
"$python" - "$tmp/photo.pcx" <<'PY'
import os, random, sys
sys.path.insert(0, os.path.join("tests", "e2e"))
import harness as h
random.seed(7)
palette = [(min(255, i + 20), min(255, (i * 3) // 4 + 30), min(255, 255 - i // 2)) for i in range(256)]
pixels = bytearray(64000)
for y in range(200):
    for x in range(320):
        v = (x * 0.5 + y * 0.6) + 40 * ((x - 160) ** 2 + (y - 90) ** 2 < 2500)
        v += random.gauss(0, 6)
        pixels[y * 320 + x] = max(0, min(255, int(v)))
h.write_file(sys.argv[1], h.pcx_file(bytes(pixels), palette))
PY
pictures=("examples/sample.pcx" "$tmp/photo.pcx")
if [ -n "${PCX_CORPUS:-}" ] && [ -d "$PCX_CORPUS" ]; then
  first=$(find "$PCX_CORPUS" -maxdepth 1 -name '*.pcx' | sort | head -1)
  [ -n "$first" ] && pictures+=("$first")
fi

seconds() { # runs "$@" and prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
size() { stat -c %s "$1"; }
row() { printf "%-36s %8s s %10s bytes\n" "$1" "$2" "$3"; }

for picture in "${pictures[@]}"; do
  name=$(basename "$picture")
  out="$tmp/out-$name"
  mkdir -p "$out/gif-frames" "$out/png-frames"
  echo "== $name: one period, 128 refreshes, 640x480"
  t=$(seconds "$program" --quiet --record="$out/vague.gif" --loop "$picture")
  row "vague --record=wave.gif --loop" "$t" "$(size "$out/vague.gif")"
  t=$(seconds "$program" --quiet --record="$out/vague.png" --loop "$picture")
  row "vague --record=wave.png --loop" "$t" "$(size "$out/vague.png")"

  # The same frames for the peers: the APNG's 128 and the GIF's 64.
  "$python" - "$out" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
for kind in ("png", "gif"):
    img = Image.open(f"{out}/vague.{kind}")
    for i in range(img.n_frames):
        img.seek(i)
        img.convert("RGB").save(f"{out}/{kind}-frames/{i:03d}.png")
PY
  if command -v convert >/dev/null; then
    t=$(seconds convert -delay 3 -loop 0 "$out"/gif-frames/*.png "$out/im.gif")
    row "convert -delay 3 -loop 0" "$t" "$(size "$out/im.gif")"
    t=$(seconds convert -delay 3 -loop 0 "$out"/gif-frames/*.png -layers Optimize "$out/im-opt.gif")
    row "convert ... -layers Optimize" "$t" "$(size "$out/im-opt.gif")"
    if command -v gifsicle >/dev/null; then
      t=$(seconds gifsicle -O3 "$out/im.gif" -o "$out/gifsicle.gif")
      row "gifsicle -O3 (on convert's GIF)" "$t" "$(size "$out/gifsicle.gif")"
    fi
  fi
  if command -v ffmpeg >/dev/null; then
    t=$(seconds ffmpeg -v error -framerate 125875/1796 -i "$out/png-frames/%03d.png" \
      -plays 0 -f apng "$out/ffmpeg.apng")
    row "ffmpeg APNG muxer" "$t" "$(size "$out/ffmpeg.apng")"
    t=$(seconds ffmpeg -v error -framerate 125875/3592 -i "$out/gif-frames/%03d.png" \
      -vf "split[a][b];[a]palettegen=max_colors=256[p];[b][p]paletteuse=dither=none" \
      -loop 0 -f gif "$out/ffmpeg.gif")
    row "ffmpeg GIF muxer (palettegen)" "$t" "$(size "$out/ffmpeg.gif")"
  fi
done

#!/usr/bin/env bash
# One seamless period of the wave (128 refreshes at the starting settings)
# recorded by vague --loop as GIF, APNG, WebP, MP4 and WebM, beside the
# usual tools run on the very same frames: ImageMagick (convert -delay 3
# -loop 0, and with -layers Optimize), gifsicle -O3 on ImageMagick's plain
# GIF, ffmpeg's APNG and GIF muxers, apngasm -z0 (zlib) on the APNG's 128
# frames. The videos' rows give their PSNR: the decoded frames against the
# exact frames scaled the same way (vague's own 4:4:4 y4m at 1280x960),
# ffmpeg's psnr filter over Y, Cb and Cr, and over R, G and B. Three
# pictures: the sample, a photo-like one made here (gradients and noise in
# 256 colours), and, when this build converts pictures, a textured picture
# in millions of colours converted by vague --convert (its dithering is what
# a photo becomes); or the first picture of a corpus folder given as
# PCX_CORPUS. Times are wall-clock and CPU seconds of each command alone
# (the frames for the peers are extracted beforehand, not counted).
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
# A textured picture in millions of colours: shapes, a sky, fine grain.
"$python" - "$tmp/textured.png" <<'PY'
import math, random, sys
from PIL import Image, ImageChops, ImageDraw, ImageFilter
random.seed(3)
W, H = 1600, 1200
img = Image.new("RGB", (W, H))
px = img.load()
for y in range(H):
    for x in range(W):
        t = y / H
        px[x, y] = (max(0, min(255, int(90 + 120 * t + 40 * math.sin(x / 170.0)))),
                    max(0, min(255, int(140 + 60 * math.sin(y / 210.0 + x / 400.0)))),
                    max(0, min(255, int(220 - 150 * t))))
d = ImageDraw.Draw(img)
for i in range(160):
    x, y, s = random.randrange(W), random.randrange(H), random.randrange(10, 260)
    c = tuple(random.randrange(256) for _ in range(3))
    (d.ellipse if i % 2 else d.rectangle)([x, y, x + s, y + s * 0.7], fill=c)
img = img.filter(ImageFilter.GaussianBlur(1))
tex = Image.new("L", (W, H), 128)
for scale in (64, 16, 4):
    n = Image.effect_noise((W // scale + 1, H // scale + 1), 80).resize((W, H), Image.BICUBIC)
    tex = Image.blend(tex, n, 0.5)
ImageChops.overlay(img, Image.merge("RGB", (tex, tex, tex))).save(sys.argv[1])
PY
if "$program" --convert="$tmp/textured.pcx" "$tmp/textured.png" >/dev/null 2>&1; then
  pictures+=("$tmp/textured.pcx")
fi
if [ -n "${PCX_CORPUS:-}" ] && [ -d "$PCX_CORPUS" ]; then
  first=$(find "$PCX_CORPUS" -maxdepth 1 -name '*.pcx' | sort | head -1)
  [ -n "$first" ] && pictures+=("$first")
fi

seconds() { # runs "$@" and prints its wall and CPU time
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f s %6.2f", $1, $2 + $3 }' "$tmp/time"
}
size() { stat -c %s "$1"; }
row() { printf "%-36s %8s CPU-s %10s bytes %s\n" "$1" "$2" "$3" "${4:-}"; }
# PSNR of a video's frames against the exact 1280x960 frames, in Y'CbCr and RGB.
psnr() {
  local video=$1 reference=$2 out
  ffmpeg -v error -y -i "$video" -vsync 0 -pix_fmt yuv444p -f rawvideo "$tmp/decoded.yuv"
  for format in yuv444p gbrp; do
    ffmpeg -hide_banner -f rawvideo -pix_fmt yuv444p -s 1280x960 -framerate 70 -i "$tmp/decoded.yuv" \
      -f rawvideo -pix_fmt yuv444p -s 1280x960 -framerate 70 -i "$reference" \
      -lavfi "[0:v]format=$format[a];[1:v]format=$format[b];[a][b]psnr" -f null - 2>&1 |
      sed -n 's/.*average:\([0-9.inf]*\).*/\1/p'
  done | paste -sd' ' | awk '{ printf "PSNR %s dB (YCbCr), %s dB (RGB)", $1, $2 }'
  rm -f "$tmp/decoded.yuv"
}

for picture in "${pictures[@]}"; do
  name=$(basename "$picture")
  out="$tmp/out-$name"
  mkdir -p "$out/gif-frames" "$out/png-frames"
  echo "== $name: one period, 128 refreshes, 640x480"
  t=$(seconds "$program" --quiet --record="$out/vague.gif" --loop "$picture")
  row "vague --record=wave.gif --loop" "$t" "$(size "$out/vague.gif")"
  t=$(seconds "$program" --quiet --record="$out/vague.png" --loop "$picture")
  row "vague --record=wave.png --loop" "$t" "$(size "$out/vague.png")"
  t=$(seconds "$program" --quiet --record="$out/vague.webp" --loop "$picture")
  row "vague --record=wave.webp --loop" "$t" "$(size "$out/vague.webp")"
  if command -v ffmpeg >/dev/null; then
    "$program" --quiet --record="$out/exact.y4m" --record-size=1280x960 --loop "$picture"
    ffmpeg -v error -y -i "$out/exact.y4m" -pix_fmt yuv444p -f rawvideo "$out/exact.yuv"
    rm -f "$out/exact.y4m"
    for video in mp4 webm; do
      t=$(seconds "$program" --quiet --record="$out/vague.$video" --loop "$picture")
      row "vague --record=wave.$video --loop" "$t" "$(size "$out/vague.$video")" \
        "$(psnr "$out/vague.$video" "$out/exact.yuv")"
    done
    rm -f "$out/exact.yuv"
  fi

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
  if command -v apngasm >/dev/null; then
    # Each frame one refresh (1/70 s), zlib compression as vague uses.
    t=$(seconds apngasm "$out/apngasm.png" "$out"/png-frames/*.png 1 70 -z0)
    row "apngasm -z0 (zlib)" "$t" "$(size "$out/apngasm.png")"
  fi
done

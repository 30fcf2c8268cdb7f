#!/usr/bin/env bash
# Decoding speed of our PCX reader beside Pillow, SDL2_image and netpbm's
# pcxtoppm, on the same two pictures (320x200 and 4000x4000, 8 bits), in
# megapixels per second, in one run.
#
#   bench/pcx_peers.sh [BUILD_DIR]     (default: build; needs bench_pcx_decode)
#
# Ours: the decoding loop (bench_pcx_decode, Google Benchmark, median of 5).
# Pillow: Image.open + load, best of several. SDL2_image: IMG_Load, best of
# several, from a small C program built here. pcxtoppm: best of several
# whole runs with the output to /dev/null, so it includes starting the
# process and writing PPM; it is the slowest by construction and shown for
# scale. Peers that are not installed are left out (scripts/install-bench-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench="$build/bench/bench_pcx_decode"
if [ ! -x "$bench" ]; then
  echo "pcx_peers: $bench is missing: build with benchmarks first" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-pictures="$work" >/dev/null
small="$work/bench-320x200.pcx"
large="$work/bench-4000x4000.pcx"

declare -A rate
"$bench" --pictures="$work" --benchmark_filter=DecodeLoop --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/ours.json" 2>/dev/null
read -r rate[ours,small] rate[ours,large] < <(python3 - "$work/ours.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    for r in runs:
        if r["name"] == name + "_median":
            return r["Mpixel/s"]
    return 0
print("%.0f %.0f" % (median("BM_DecodeLoop_320x200"), median("BM_DecodeLoop_4000x4000")))
PY
)

# Pillow: the first python3 that has it.
pil=""
for py in python3 /usr/bin/python3; do
  if command -v "$py" >/dev/null 2>&1 && "$py" -c 'import PIL' 2>/dev/null; then pil=$py; break; fi
done
if [ -n "$pil" ]; then
  read -r rate[pillow,small] rate[pillow,large] < <("$pil" - "$small" "$large" <<'PY'
import sys, time
from PIL import Image
out = []
for path, n in ((sys.argv[1], 300), (sys.argv[2], 7)):
    best = 1e9
    for _ in range(n):
        t = time.perf_counter()
        im = Image.open(path)
        im.load()
        best = min(best, time.perf_counter() - t)
    out.append("%.0f" % (im.size[0] * im.size[1] / best / 1e6))
print(" ".join(out))
PY
  )
fi

# SDL2_image: a tiny C program.
if pkg-config --exists SDL2_image 2>/dev/null && command -v cc >/dev/null 2>&1; then
  cat >"$work/sdl_pcx.c" <<'C'
#include <SDL.h>
#include <SDL_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
int main(int argc, char** argv) {
    int n = atoi(argv[2]);
    double best = 1e9;
    int pixels = 0;
    for (int i = 0; i < n; ++i) {
        double t = now();
        SDL_Surface* s = IMG_Load(argv[1]);
        double dt = now() - t;
        if (!s) {
            fprintf(stderr, "%s\n", IMG_GetError());
            return 1;
        }
        pixels = s->w * s->h;
        SDL_FreeSurface(s);
        if (dt < best) best = dt;
    }
    printf("%.0f\n", pixels / best / 1e6);
    return 0;
}
C
  if cc -O2 -o "$work/sdl_pcx" "$work/sdl_pcx.c" $(pkg-config --cflags --libs SDL2_image) 2>/dev/null; then
    rate[sdl2_image,small]=$("$work/sdl_pcx" "$small" 300)
    rate[sdl2_image,large]=$("$work/sdl_pcx" "$large" 7)
  fi
fi

# pcxtoppm: whole runs.
if command -v pcxtoppm >/dev/null 2>&1; then
  best_run() {  # file runs pixels
    python3 - "$1" "$2" "$3" <<'PY'
import subprocess, sys, time
path, n, pixels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
best = 1e9
for _ in range(n):
    t = time.perf_counter()
    subprocess.run(["pcxtoppm", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    best = min(best, time.perf_counter() - t)
print("%.0f" % (pixels / best / 1e6))
PY
  }
  rate[pcxtoppm,small]=$(best_run "$small" 50 64000)
  rate[pcxtoppm,large]=$(best_run "$large" 5 16000000)
fi

printf '%-12s %14s %16s\n' decoder "320x200 Mpx/s" "4000x4000 Mpx/s"
for who in ours pillow sdl2_image pcxtoppm; do
  [ -n "${rate[$who,large]:-}" ] || continue
  printf '%-12s %14s %16s\n' "$who" "${rate[$who,small]}" "${rate[$who,large]}"
done
if [ -n "${rate[pillow,large]:-}" ]; then
  python3 -c "import sys; o,p=float(sys.argv[1]),float(sys.argv[2]); print('ours / Pillow on 4000x4000: %.2fx' % (o/p))" \
    "${rate[ours,large]}" "${rate[pillow,large]}"
fi

#!/usr/bin/env bash
# Times the program without a display.
#  1. Virtual clock: 100000 frames of the animation as fast as they can be
#     computed (goal: at least 100000 frames a second, under 8 MB of memory).
#  2. Real clock: the animation for SECONDS (default 10) at the VGA's refresh
#     rate (goal: 70.086 frames a second within 1 %, under 5 % of one core).
# Usage: bench/headless.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
image=examples/sample.pcx
frames=100000
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ ! -x /usr/bin/time ]; then
  echo "headless.sh: /usr/bin/time is missing (Debian package time)" >&2
  exit 1
fi

echo "== virtual clock: $frames frames"
start=$(date +%s.%N)
/usr/bin/time -v -o "$tmp/time" "$build/vague" --display=headless \
  --keys="Enter,wait:$frames,Esc" "$image" >/dev/null
end=$(date +%s.%N)
rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$tmp/time")
awk -v s="$start" -v e="$end" -v n="$frames" -v kb="$rss_kb" 'BEGIN {
  printf "wall time        %.3f s\n", e - s
  printf "frames a second  %.0f\n", n / (e - s)
  printf "peak memory      %.2f MB (%d kB)\n", kb / 1024, kb
}'

echo "== real clock: $seconds s"
if [ ! -x "$build/bench/bench_realclock" ]; then
  echo "headless.sh: $build/bench/bench_realclock is not built (Google Benchmark missing?)" >&2
  exit 1
fi
/usr/bin/time -v -o "$tmp/time" "$build/bench/bench_realclock" "$image" "$seconds"
awk -F: '/Percent of CPU/ {gsub(/ /, "", $2); print "processor (time) " $2 " of one core"}
         /Maximum resident set size/ {gsub(/ /, "", $2); printf "peak memory      %.2f MB\n", $2 / 1024}' "$tmp/time"

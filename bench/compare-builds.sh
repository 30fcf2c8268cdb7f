#!/usr/bin/env bash
# The speed of two builds side by side, in one run, each figure measured on
# both in turn (A B A B ...) so that a machine whose speed drifts moves both:
#   - headless frames a second on the virtual clock (100000 frames; the
#     median of RUNS runs),
#   - the window's processor use under Xvfb while animating
#     (bench/window_xvfb.sh),
#   - what recording costs the program's thread a refresh on the real clock
#     (bench_record_cost, APNG).
# Usage: bench/compare-builds.sh OLD_BUILD NEW_BUILD [RUNS]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD [RUNS]" >&2; exit 2; }
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd) runs=${3:-5}
picture=$here/examples/sample.pcx
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "== headless, virtual clock: 100000 frames, $runs runs each"
for i in $(seq 1 "$runs"); do
  for side in old new; do
    build=$old
    [ $side = new ] && build=$new
    start=$(date +%s.%N)
    "$build/vague" --display=headless --keys="Enter,wait:100000,Esc" "$picture" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{printf "%.0f\n", 100000 / ($2 - $1)}' >>"$work/headless-$side"
  done
done
for side in old new; do
  echo "$side: $(median <"$work/headless-$side") frames a second (median)"
done

echo "== the window under Xvfb, animating"
for i in 1 2; do
  for side in old new; do
    build=$old
    [ $side = new ] && build=$new
    bash "$here/bench/window_xvfb.sh" "$build/vague" "$picture" >"$work/window-$side-$i" 2>&1
    echo "$side: $(grep -E 'animating, vague' "$work/window-$side-$i" | sed 's/ *animating, vague: *//'), $(grep -E '^host: [0-9]+ frames' "$work/window-$side-$i" | sed 's/^host: //')"
  done
done

echo "== recording (APNG) on the real clock, 10 s"
for i in 1 2; do
  for side in old new; do
    build=$old
    [ $side = new ] && build=$new
    if [ -x "$build/bench/bench_record_cost" ]; then
      "$build/bench/bench_record_cost" "$picture" "$work/rec.png" 10 >"$work/rec-$side-$i" 2>&1
      echo "$side: $(grep -E 'recorder per refresh' "$work/rec-$side-$i" | sed 's/recorder per refresh *//'); $(grep -E '^processor' "$work/rec-$side-$i" | sed 's/processor *//')"
      rm -f "$work/rec.png"
    else
      echo "$side: $build/bench/bench_record_cost is not built (Google Benchmark missing?)"
    fi
  done
done

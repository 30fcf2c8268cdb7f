#!/usr/bin/env bash
# Runs the benchmarks of a normal build: the cost of one frame against a
# memcpy of a screen (Google Benchmark), then the headless timings.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
if [ -x "$build/bench/bench_wave" ]; then
  "$build/bench/bench_wave" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
else
  echo "bench.sh: $build/bench/bench_wave is not built (Google Benchmark missing?)" >&2
fi
bash bench/headless.sh "$build" "${VAGUE_BENCH_SECONDS:-10}"
if [ -x "$build/bench/bench_pcx_decode" ]; then
  bash bench/pcx_peers.sh "$build"
fi
if [ -x "$build/bench/bench_scaling" ]; then
  "$build/bench/bench_scaling"
fi
if [ -x "$build/bench/bench_record_cost" ]; then
  record_tmp=$(mktemp -d)
  "$build/bench/bench_record_cost" examples/sample.pcx "$record_tmp/cost.png" 10
  rm -rf "$record_tmp"
fi
bash bench/record_peers.sh "$build"
if command -v Xvfb >/dev/null 2>&1; then
  bash bench/window_xvfb.sh "$build/vague"
  bash bench/saver_xvfb.sh "$build/vague" || true
fi

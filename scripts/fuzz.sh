#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz, makes the seed corpus, and
# runs the PCX target for SECONDS (default 60). The growing corpus stays in
# build-fuzz/corpus/pcx; a crash leaves its input in build-fuzz/artifacts/
# and makes this script fail.
#   FUZZ_JOBS=N   compile jobs (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-8}
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)

cmake -S . -B build-fuzz "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVAGUE_FUZZ=ON -DVAGUE_TESTS=OFF -DVAGUE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target pcx_fuzz make_pcx_seeds

seeds=build-fuzz/seeds/pcx
corpus=build-fuzz/corpus/pcx
mkdir -p "$corpus" build-fuzz/artifacts
build-fuzz/fuzz/make_pcx_seeds "$seeds" >/dev/null

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
echo "fuzz: pcx for ${seconds}s"
build-fuzz/fuzz/pcx_fuzz -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
  "$corpus" "$seeds" fuzz/regressions/pcx

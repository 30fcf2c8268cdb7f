#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz, makes the seed corpora, and
# runs every target for SECONDS (default 60) each, all at once. A target's
# growing corpus stays in build-fuzz/corpus/TARGET, its output in
# build-fuzz/logs/TARGET.log; a crash or a hang leaves its input in
# build-fuzz/artifacts/ and makes this script fail.
#   FUZZ_TARGETS="pcx cli ..."  the targets to run (default all)
#   FUZZ_JOBS=N                 compile jobs (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
jobs=${FUZZ_JOBS:-8}
targets=(${FUZZ_TARGETS:-pcx key_script cli term_keys graphics_answers psf program convert})
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)

if [ -f build-fuzz/CMakeCache.txt ]; then gen=(); fi
cmake -S . -B build-fuzz "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVAGUE_FUZZ=ON -DVAGUE_TESTS=OFF -DVAGUE_BENCH=OFF >/dev/null
# The convert target exists only in a build that has the converter.
if ! grep -q '^VAGUE_HAS_CONVERTER:INTERNAL=ON' build-fuzz/CMakeCache.txt; then
  kept=()
  for t in "${targets[@]}"; do [ "$t" = convert ] || kept+=("$t"); done
  targets=("${kept[@]}")
fi
build_targets=(make_pcx_seeds make_fuzz_seeds)
for t in "${targets[@]}"; do build_targets+=("${t}_fuzz"); done
cmake --build build-fuzz -j "$jobs" --target "${build_targets[@]}"

out=$root/build-fuzz
mkdir -p "$out/artifacts" "$out/logs"
"$out/fuzz/make_pcx_seeds" "$out/seeds/pcx" >/dev/null
"$out/fuzz/make_fuzz_seeds" "$out/seeds" >/dev/null
# Seeds of the converter's formats that only a library writes, where the
# tools are there.
if [ -d "$out/seeds/convert" ]; then
  (
    cd "$out/seeds/convert"
    command -v pnmtojpeg >/dev/null && pnmtojpeg rgb.ppm >rgb.jpg 2>/dev/null
    command -v pnmtotiff >/dev/null && pnmtotiff rgb.ppm >rgb.tif 2>/dev/null
    command -v cwebp >/dev/null && cwebp -quiet rgb.png -o rgb.webp 2>/dev/null
    true
  )
fi

# Largest input and the time after which one input counts as a hang.
max_len() {
  case $1 in
    pcx | convert) echo 16384 ;;
    psf) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The tokens of a target's input language, where it has one.
dict_of() {
  case $1 in
    key_script | program) echo "$root/fuzz/key_script.dict" ;;
    cli) echo "$root/fuzz/cli.dict" ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  extra=()
  d=$(dict_of "$t")
  [ -z "$d" ] || extra=(-dict="$d")
  # Absolute paths: the program target works in a temporary folder of its own.
  "$out/fuzz/${t}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 "${extra[@]}" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" \
    "$out/corpus/$t" "$out/seeds/$t" "$root/fuzz/regressions/$t" >"$out/logs/$t.log" 2>&1 &
  pids+=($!)
done
echo "fuzz: ${targets[*]} for ${seconds}s each, in parallel"

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    result=ok
  else
    result="FAILED (see build-fuzz/logs/$t.log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$t.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/logs/$t.log")
  corpus=$(find "$out/corpus/$t" -type f | wc -l)
  printf 'fuzz: %-10s %s  %s runs, %s/s, corpus %s\n' "$t" "$result" "${runs:-?}" "${rate:-?}" "$corpus"
  [ "$result" = ok ] || grep -E 'ERROR|SUMMARY|Test unit written' "$out/logs/$t.log" | head -5 || true
done
exit $status

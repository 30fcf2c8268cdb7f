#!/usr/bin/env bash
# Builds vague twice (a normal build and an AddressSanitizer + UBSan build),
# runs every test in both, and checks the formatting.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)

# configure DIR OPTION...: a folder configured before keeps its generator.
configure() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "$@" >/dev/null
  else
    cmake -S . -B "$dir" "${gen[@]}" "$@" >/dev/null
  fi
}

echo "== normal build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVAGUE_SANITIZE=ON -DVAGUE_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")

if [ -x scripts/fuzz.sh ] && command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz targets, briefly"
  bash scripts/fuzz.sh "${VAGUE_FUZZ_SECONDS:-60}"
fi

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
echo "all tests passed"

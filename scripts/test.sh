#!/usr/bin/env bash
# Builds vague twice and runs every test in both: a gcc build (RelWithDebInfo,
# warnings as errors) and a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings as errors too), so that both compilers
# see the code; before them the browser build, when emscripten is there.
# After the gcc build clang-tidy checks the sources (make tidy). Then each
# fuzz target runs briefly, all at once, and the formatting is checked. Last
# come the checks of what a user gets, which build their own trees once
# rather than once per build above: `make run`
# and a build without SDL2 in copies of the tree (scripts/build-test.sh),
# and the Debian package from `make deb` installed into a clean Debian 12
# root (scripts/deb-test.sh; needs root and the network, and says so and is
# skipped without them).
#   VAGUE_FUZZ_SECONDS=N  seconds for each fuzz target (default 25; 0 skips)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)

# configure DIR COMPILER OPTION...: a folder configured before keeps its
# generator; one configured with another compiler starts afresh, as CMake
# cannot change the compiler of a build folder.
configure() {
  local dir=$1 cxx=$2
  shift 2
  if [ -f "$dir/CMakeCache.txt" ]; then
    local was
    was=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
    if [ "$(basename "$was")" != "$cxx" ]; then
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  fi
  if [ -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "$@" >/dev/null
  else
    cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_CXX_COMPILER="$cxx" "$@" >/dev/null
  fi
}

# The browser host, before the tests that drive it (tests/e2e/web_browser.sh,
# which builds it too, incrementally, and skips without emscripten).
if command -v emcc >/dev/null 2>&1; then
  echo "== browser build (emscripten), warnings as errors"
  bash scripts/web-build.sh build-web -DVAGUE_WERROR=ON
fi

echo "== gcc build, warnings as errors"
configure build g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAGUE_WERROR=ON -DVAGUE_TESTS=ON \
  -DVAGUE_BENCH=ON
cmake --build build -j "$jobs"
# GoogleTest is an optional part of a plain build, never of this one.
[ -x build/tests/vague_tests ] || { echo "test: GoogleTest was not found" >&2; exit 1; }
(cd build && ctest --output-on-failure -j "$jobs")

echo "== clang-tidy over the gcc build's sources"
TIDY_JOBS=$jobs bash scripts/tidy.sh build

echo "== clang build with AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors"
configure build-asan clang++ -DCMAKE_BUILD_TYPE=Debug -DVAGUE_SANITIZE=ON -DVAGUE_BENCH=OFF \
  -DVAGUE_WERROR=ON -DVAGUE_TESTS=ON
cmake --build build-asan -j "$jobs"
[ -x build-asan/tests/vague_tests ] || { echo "test: GoogleTest was not found" >&2; exit 1; }
(cd build-asan && ctest --output-on-failure -j "$jobs")

fuzz_seconds=${VAGUE_FUZZ_SECONDS:-25}
if [ "$fuzz_seconds" -gt 0 ] && command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz targets, ${fuzz_seconds}s each"
  bash scripts/fuzz.sh "$fuzz_seconds"
fi

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
echo "== make run and a build without SDL2, in copies of the tree"
bash scripts/build-test.sh

echo "== the Debian package in a clean Debian 12 root"
make --no-print-directory deb JOBS="$jobs" >/dev/null
status=0
bash scripts/deb-test.sh build-deb || status=$?
if [ "$status" = 77 ]; then
  echo "(the package's test was skipped: see the reason above)"
elif [ "$status" != 0 ]; then
  exit "$status"
fi
echo "all tests passed"

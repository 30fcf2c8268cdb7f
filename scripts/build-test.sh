#!/usr/bin/env bash
# Builds as a new user meets them, each in a copy of the source files (as a
# tarball unpacks them, without git):
#   - `make run` builds the program and its modules (the window host, the
#     converter) and nothing else
#     (no tests, benchmarks or fuzz targets), writes nothing outside its
#     build folder, and runs the sample (which, with neither a display nor
#     a terminal here, ends with status 69 and says why);
#   - a tree without git prints the project's own version;
#   - without SDL2's development files, GoogleTest and Google Benchmark
#     (found by neither pkg-config nor CMake), a default configuration (as
#     `make build` makes it) builds the program without the window host,
#     the tests and the benchmarks, says so once for each, and
#     --display=window says that this build has no window host; a headless
#     run still works.
# Usage: build-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

failures=0
pass() { echo "build-test: ok: $*"; }
fail() {
  echo "build-test: FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vague-build-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy() {
  mkdir -p "$1"
  git ls-files -z | xargs -0 cp --parents -t "$1"
}
version=$(sed -n 's/^project(vague VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# ---- make run in a fresh tree.
copy "$work/run"
(cd "$work/run" && find . -type f -print0 | xargs -0 sha1sum | sort -k2) >"$work/before"
status=0
(cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY make run JOBS=$jobs </dev/null \
  >"$work/run.log" 2>&1) || status=$?
grep -q "no display and no terminal" "$work/run.log" && [ "$status" -ne 0 ] &&
  pass "make run builds and runs the sample (here without display or terminal: $(grep '^vague:' "$work/run.log" | head -n 1))" ||
  fail "make run: status $status: $(tail -n 3 "$work/run.log")"
built=$(cd "$work/run/build" && find . -maxdepth 3 -type f -perm -u+x \( -name 'vague*' -o -name 'bench_*' -o -name '*_fuzz' -o -name '*_replay' \) | sort | tr '\n' ' ')
[ "$built" = "./vague ./vague-convert.so ./vague-window.so " ] &&
  pass "make run built only the program and its modules (window, converter)" ||
  fail "make run built: $built"
(cd "$work/run" && find . -path ./build -prune -o -type f -print0 | xargs -0 sha1sum | sort -k2) >"$work/after"
diff "$work/before" "$work/after" >"$work/changed" &&
  pass "make run wrote nothing outside its build folder" ||
  fail "make run changed the source tree: $(tr '\n' ' ' <"$work/changed")"
got=$("$work/run/build/vague" --version)
[ "$got" = "vague $version" ] && pass "a tree without git: $got" || fail "a tree without git: '$got'"

# ---- The version from git: the commits since the release's tag, none at
# the tag; a new commit reaches the next build without a configure by hand.
copy "$work/ver"
git_in() { git -C "$work/ver" -c user.name=vague -c user.email=dev@vague.invalid "$@"; }
built_version() { sed -n 's/.*return "\(.*\)";.*/\1/p' "$work/ver/build/generated/version.cpp"; }
git_in init -q
git_in add -A
git_in commit -qm one
git_in commit -qm two --allow-empty
cmake -S "$work/ver" -B "$work/ver/build" -DVAGUE_TESTS=OFF -DVAGUE_BENCH=OFF >/dev/null
got=$(built_version)
[ "$got" = "$version+git2.g$(git_in rev-parse --short=7 HEAD)" ] &&
  pass "before any tag: $got" || fail "before any tag: '$got'"
git_in tag "v$version" HEAD~1
cmake --build "$work/ver/build" --target vague_man >/dev/null
got=$(built_version)
[ "$got" = "$version+git1.g$(git_in rev-parse --short=7 HEAD)" ] &&
  pass "one commit after the tag: $got" || fail "one commit after the tag: '$got'"
git_in checkout -q "v$version"
cmake --build "$work/ver/build" --target vague_man >/dev/null
got=$(built_version)
[ "$got" = "$version" ] && pass "at the tag: $got" || fail "at the tag: '$got'"

# ---- Without SDL2's development files (pkg-config finds none).
copy "$work/nosdl"
mkdir "$work/no-pkgconfig"
configure() {
  PKG_CONFIG_LIBDIR=$work/no-pkgconfig PKG_CONFIG_PATH= cmake -S "$work/nosdl" -B "$work/nosdl/build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
}
configure >"$work/configure1.log" 2>&1 || fail "configure without SDL2: $(tail -n 5 "$work/configure1.log")"
configure >"$work/configure2.log" 2>&1 || true
for part in "the window host" "the tests" "the benchmarks"; do
  n=$(grep -c "vague: without $part:" "$work/configure1.log" || true)
  [ "$n" = 1 ] && pass "configuring says so: $(grep "vague: without $part:" "$work/configure1.log")" ||
    fail "configuring without $part: the message $n times"
done
grep -q "vague: with" "$work/configure2.log" && fail "configuring again repeats a message" ||
  pass "configuring again says nothing more"
cmake --build "$work/nosdl/build" -j "$jobs" >"$work/build.log" 2>&1 || fail "build without SDL2: $(tail -n 5 "$work/build.log")"
program=$work/nosdl/build/vague
[ -x "$program" ] && [ ! -e "$work/nosdl/build/vague-window.so" ] &&
  [ ! -e "$work/nosdl/build/tests/vague_tests" ] &&
  pass "built the program alone" || fail "build without SDL2: no program, or a module or tests"
if [ -x "$program" ]; then
  status=0
  err=$(DISPLAY=:0 "$program" --display=window "$work/nosdl/examples/sample.pcx" 2>&1 >/dev/null) || status=$?
  [ "$status" = 69 ] && grep -q "this build of vague has no window host" <<<"$err" &&
    pass "--display=window: $err" || fail "--display=window without the host: status $status, '$err'"
  status=0
  (cd "$work" && DISPLAY=:0 "$program" --dump=snaps --keys='Enter,wait:1,snap,Esc' \
    "$work/nosdl/examples/sample.pcx" </dev/null >/dev/null 2>&1) || status=$?
  [ "$status" = 0 ] && [ -f "$work/snaps/000001.png" ] &&
    pass "with a display named, the default host is not the missing window" ||
    fail "default host without the window host: status $status"
fi

if [ "$failures" -gt 0 ]; then
  echo "build-test: $failures check(s) failed" >&2
  exit 1
fi
echo "build-test: all passed"

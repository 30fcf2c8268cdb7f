#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the program's sources
# and the fuzz targets, using the compile commands of the build folder given
# (default build). Fails when a check finds something.
#   TIDY_JOBS=N   files checked at once (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${TIDY_JOBS:-8}
[ -f "$build/compile_commands.json" ] || cmake --build "$build" --target vague >/dev/null
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Only files of the compile commands run; the regex picks src/ and fuzz/.
# The compile commands may be gcc's: its own warning options are no finding.
"$tidy" -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option \
  "$PWD/(src|fuzz)/" >"$log" 2>&1 || true
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sort -u >"$log.found" || true
if [ -s "$log.found" ]; then
  cat "$log.found"
  echo "tidy: $(wc -l <"$log.found") finding(s)"
  rm -f "$log.found"
  exit 1
fi
rm -f "$log.found"
echo "tidy: no findings"

#!/usr/bin/env bash
# Builds the browser host into build-web/ (its page in build-web/site/) with
# Debian's emscripten. Emscripten builds its system libraries on first use
# into a cache: here a folder of the build tree (build-web/em-cache), so that
# nothing is written outside it; the first build takes a minute or two, the
# later ones seconds.
#   scripts/web-build.sh [BUILD_DIR [CMAKE_OPTION...]]
# Options (such as -DVAGUE_WERROR=ON) configure the folder anew.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-web}
shift || true
for tool in emcmake emcc; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "vague: $tool not found: install the emscripten package (make deps)" >&2
    exit 69
  fi
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export EM_CACHE="$dir/em-cache"
# Debian's emscripten keeps its own cache frozen; this one is built here.
export EM_FROZEN_CACHE=
# Emscripten's JavaScript optimiser needs acorn; Debian's node-acorn puts
# it where only Debian's own node looks.
if [ -d /usr/share/nodejs/acorn ]; then
  export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
fi
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
if [ ! -f "$dir/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  emcmake cmake -S web -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
fi
cmake --build "$dir" -j "$jobs"

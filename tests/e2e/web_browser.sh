#!/usr/bin/env bash
# The browser host in the system's chromium (headless, driven by
# playwright-core from tests/web), compared with the native headless host
# of the same pictures and keys: the start screen read back from the
# canvas, the first frames after Enter pixel for pixel, an arrow key, Esc,
# a second run, the prompt on an AZERTY keyboard, JPEG and PNG photos
# converted in the page, files it refuses, pacing, the wave's settings, reduced
# motion, and the GIF and APNG loops it saves against the native recordings.
#   web_browser.sh PROGRAM SOURCE_DIR
# Builds the page first (scripts/web-build.sh, incremental). Skips (77)
# only when emscripten, node, chromium or ffmpeg is missing.
set -euo pipefail
program=$1
src=$2

missing=""
command -v emcc >/dev/null 2>&1 || missing+=" emscripten"
command -v node >/dev/null 2>&1 || missing+=" nodejs"
command -v npm >/dev/null 2>&1 || missing+=" npm"
chromium=${VAGUE_CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || missing+=" chromium"
# ffmpeg decodes the loops the page saves, beside the native recordings.
command -v ffmpeg >/dev/null 2>&1 || missing+=" ffmpeg"
if [ -n "$missing" ]; then
  echo "SKIP: the browser test needs:$missing (make deps installs them)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page, built where make web builds it.
bash "$src/scripts/web-build.sh" "$src/build-web" >"$work/web-build.log" 2>&1 || {
  cat "$work/web-build.log"
  echo "FAIL: the web build failed"
  exit 1
}

# playwright-core at the version of the lock file; installed again only
# when it differs.
web="$src/tests/web"
want=$(node -p "require('$web/package-lock.json').packages['node_modules/playwright-core'].version")
have=$(node -p "try { require('$web/node_modules/playwright-core/package.json').version } catch (e) { '' }")
if [ "$want" != "$have" ]; then
  (cd "$web" && npm ci --no-audit --no-fund --prefer-offline >"$work/npm.log" 2>&1) || {
    cat "$work/npm.log"
    echo "FAIL: npm ci in tests/web failed (it needs the npm registry once)"
    exit 1
  }
fi

# The native headless runs of the same files and keys.
pictures="$work/pictures"
mkdir -p "$pictures" "$work/native"
cp "$src/examples/sample.pcx" "$pictures/photo-été.pcx"
# Long enough for a PCX header, and no PCX.
for i in $(seq 1 40); do echo "These are notes, line $i, and no picture."; done >"$pictures/notes.txt"
keys="snap,Enter$(printf ',wait:1,snap%.0s' $(seq 1 140))"
status=0
(cd "$pictures" && "$program" --display=headless --keys="$keys" --dump="$work/native/start" \
  "photo-été.pcx") 2>"$work/native/start.err" || status=$?
if [ "$status" != 125 ]; then
  cat "$work/native/start.err"
  echo "FAIL: the native run ended with status $status, not 125 (script ended)"
  exit 1
fi
# The wave one step wider and one period more: every phase of it.
status=0
(cd "$pictures" && "$program" --display=headless \
  --keys="Enter,Right,Up$(printf ',wait:1,snap%.0s' $(seq 1 262))" --dump="$work/native/wave" \
  "photo-été.pcx") 2>"$work/native/wave.err" || status=$?
if [ "$status" != 125 ]; then
  cat "$work/native/wave.err"
  echo "FAIL: the native run of the changed wave ended with status $status, not 125"
  exit 1
fi

cd "$web"
node web_browser.js "$src/build-web/site" "$work/native" "$pictures" \
  "$src/build-web/fonts/default8x16.psf" "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"

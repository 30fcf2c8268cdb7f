#!/usr/bin/env bash
# The browser host's figures in headless chromium over SECONDS (default 10):
# page load to first frame, frames shown per second, machine refreshes per
# second, CPU of all chromium processes beside a bare putImageData page, and
# the sizes of the wasm and JavaScript, raw and gzipped.
#   bench/web_chromium.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
for tool in emcc node npm; do
  command -v "$tool" >/dev/null || { echo "web_chromium: $tool is missing"; exit 77; }
done
[ -x "${VAGUE_CHROMIUM:-/usr/bin/chromium}" ] || { echo "web_chromium: chromium is missing"; exit 77; }
bash "$root/scripts/web-build.sh" "$root/build-web" >/dev/null
if [ ! -d "$root/tests/web/node_modules/playwright-core" ]; then
  (cd "$root/tests/web" && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
fi
NODE_PATH="$root/tests/web/node_modules" node "$here/web_chromium.js" "$root/build-web/site" "${1:-10}"

#!/usr/bin/env bash
# Proves that two builds show the same frames: runs both on the same
# pictures and key scripts and compares, byte for byte,
#   - the headless host's snapshots (--dump: every JSON and PNG),
#   - every recording format (APNG, GIF, y4m, MP4, WebM; native and
#     scaled sizes; a --loop with --wave),
#   - the terminal host's output stream in a pseudo-terminal with
#     --graphics=sixel and --graphics=kitty (at --fps=1, so that which
#     frames are drawn does not depend on the machine's speed),
#   - and, with BOTH_SOURCES, the page: each tree's browser test compares
#     its page with its own headless host pixel for pixel, so both passing
#     and equal snapshots mean equal frames on the page.
# An encoder that is not deterministic from run to run (checked by running
# the old build twice) is compared decoded to raw frames by ffmpeg instead.
#
#   scripts/compare-frames.sh OLD_BUILD NEW_BUILD [OLD_SOURCE NEW_SOURCE]
#   scripts/compare-frames.sh --ref COMMIT NEW_BUILD
# --ref builds COMMIT of this repository (git archive) in a temporary
# folder first. Prints one line a comparison; exits 1 when one differs.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${1:-}" = --ref ]; then
  [ $# -ge 3 ] || { echo "usage: $0 --ref COMMIT NEW_BUILD" >&2; exit 2; }
  mkdir -p "$work/ref-src"
  git -C "$here" archive "$2" | tar -x -C "$work/ref-src"
  echo "== building $2"
  cmake -S "$work/ref-src" -B "$work/ref-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVAGUE_TESTS=OFF -DVAGUE_BENCH=OFF >"$work/ref-config.log" 2>&1 &&
    cmake --build "$work/ref-build" -j "${JOBS:-6}" >"$work/ref-build.log" 2>&1 || {
    tail -20 "$work/ref-build.log" "$work/ref-config.log"
    exit 1
  }
  old=$work/ref-build new=$3 old_src="" new_src=""
else
  [ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD [OLD_SOURCE NEW_SOURCE]" >&2; exit 2; }
  old=$1 new=$2 old_src=${3:-} new_src=${4:-}
fi
[ -n "$old_src" ] && old_src=$(cd "$old_src" && pwd)
[ -n "$new_src" ] && new_src=$(cd "$new_src" && pwd)
old=$(cd "$old" && pwd)/vague
new=$(cd "$new" && pwd)/vague
for p in "$old" "$new"; do
  [ -x "$p" ] || { echo "no program at $p" >&2; exit 2; }
done

passed=0 failed=0
pass() { echo "same: $1"; passed=$((passed + 1)); }
fail() { echo "DIFFERENT: $1"; failed=$((failed + 1)); }

mkdir -p "$work/pictures"
cp "$here/examples/sample.pcx" "$work/pictures/sample.pcx"
for i in $(seq 1 40); do echo "notes, line $i, and no picture"; done >"$work/pictures/notes.pcx"

# Key scripts: the start screen, the wave with every key, a typed name, a
# file that is no picture.
arrows="Right,wait:3,Right,wait:2,Up,wait:4,Up,Up,wait:7,Left,wait:1,Down,wait:9"
declare -A scripts=(
  [start]="snap,wait:2,snap,Esc"
  [wave]="snap,Enter$(printf ',wait:1,snap%.0s' $(seq 1 40)),$arrows,snap,wait:30,snap,Esc,wait:2,snap"
  [name]="wait:5,snap,\"sample\",snap,Enter,wait:3,snap,Enter,wait:60,snap,Esc"
  [notes]="snap,Enter,wait:5,snap"
)
declare -A images=([start]=sample.pcx [wave]=sample.pcx [name]="" [notes]=notes.pcx)

# run PROGRAM OUT_DIR ARGS...: in the pictures folder; status and standard
# error kept beside.
run() {
  local program=$1 out=$2
  shift 2
  mkdir -p "$out"
  (cd "$work/pictures" && "$program" "$@" >"$out/stdout" 2>"$out/stderr")
  echo $? >"$out/status"
}

echo "== headless snapshots"
for name in "${!scripts[@]}"; do
  for side in old new; do
    program=$old
    [ $side = new ] && program=$new
    run "$program" "$work/snap-$side/$name" --display=headless --keys="${scripts[$name]}" \
      --dump="$work/snap-$side/$name/dump" ${images[$name]}
  done
  count=$(ls "$work/snap-old/$name/dump" 2>/dev/null | wc -l)
  if [ "$count" -gt 0 ] && diff -r "$work/snap-old/$name" "$work/snap-new/$name" >/dev/null; then
    pass "snapshots of '$name' ($count files, status $(cat "$work/snap-old/$name/status"))"
  else
    fail "snapshots of '$name' ($count files)"
    diff -r "$work/snap-old/$name" "$work/snap-new/$name" | head -5
  fi
done

echo "== recordings"
record_keys="Enter,wait:20,$arrows,wait:10,Esc"
# name|extension|options
cases=(
  "apng|png|"
  "apng-native|apng|--record-size=native"
  "gif|gif|"
  "gif-sized|gif|--record-size=400x300"
  "gif-loop|gif|--loop --wave=60,4"
  "y4m|y4m|"
  "mp4|mp4|"
  "mkv|mkv|"
  "webm|webm|"
)
record() {
  local program=$1 out=$2 ext=$3 options=$4
  mkdir -p "$out"
  if [[ $options == *--loop* ]]; then
    (cd "$work/pictures" && "$program" --record="$out/rec.$ext" --quiet $options sample.pcx \
      >"$out/stdout" 2>"$out/stderr")
  else
    (cd "$work/pictures" && "$program" --display=headless --keys="$record_keys" \
      --record="$out/rec.$ext" --quiet $options sample.pcx >"$out/stdout" 2>"$out/stderr")
  fi
  echo $? >"$out/status"
}
for c in "${cases[@]}"; do
  IFS='|' read -r name ext options <<<"$c"
  record "$old" "$work/rec-old/$name" "$ext" "$options"
  record "$new" "$work/rec-new/$name" "$ext" "$options"
  a=$work/rec-old/$name/rec.$ext b=$work/rec-new/$name/rec.$ext
  if [ ! -s "$a" ]; then
    fail "$name: the old build wrote nothing ($(cat "$work/rec-old/$name/stderr"))"
    continue
  fi
  if cmp -s "$a" "$b"; then
    pass "$name recording ($(stat -c %s "$a") bytes)"
    continue
  fi
  # Not the same bytes: is the encoder itself deterministic?
  record "$old" "$work/rec-again/$name" "$ext" "$options"
  if ! cmp -s "$a" "$work/rec-again/$name/rec.$ext" && command -v ffmpeg >/dev/null; then
    for side in old new; do
      ffmpeg -v error -i "$work/rec-$side/$name/rec.$ext" -f rawvideo -pix_fmt yuv444p \
        "$work/rec-$side/$name/raw" </dev/null
    done
    if [ -s "$work/rec-old/$name/raw" ] && cmp -s "$work/rec-old/$name/raw" "$work/rec-new/$name/raw"; then
      pass "$name recording decoded (the encoder differs from run to run; $(stat -c %s "$work/rec-old/$name/raw") raw bytes)"
    else
      fail "$name recording decoded"
    fi
  else
    fail "$name recording: $(cmp "$a" "$b" 2>&1 | head -1)"
  fi
done

echo "== terminal streams"
# A pseudo-terminal of 160x50 cells of 10x20 pixels; the script ends with
# the wave standing still (amplitude 0), so the last picture is the same
# whenever it is drawn.
cat >"$work/run_in_pty.py" <<'EOF'
import fcntl, os, pty, select, struct, sys, termios
out, argv = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.environ["COLORTERM"] = "truecolor"
    os.environ.pop("TMUX", None)
    os.execv(argv[0], argv)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 1600, 1000))
data = bytearray()
while True:
    r, _, _ = select.select([fd], [], [], 30)
    if not r:
        break
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
_, status = os.waitpid(pid, 0)
open(out, "wb").write(bytes(data))
sys.exit(os.waitstatus_to_exitcode(status))
EOF
term_keys="wait:10,Enter,wait:70,Left,Left,Left,Left,Left,Left,wait:150,Esc,wait:10"
for graphics in sixel kitty blocks; do
  for side in old new; do
    program=$old
    [ $side = new ] && program=$new
    (cd "$work/pictures" && python3 "$work/run_in_pty.py" "$work/term-$side-$graphics" "$program" \
      --display=terminal --graphics=$graphics --fps=1 --keys="$term_keys" sample.pcx)
    echo $? >"$work/term-$side-$graphics.status"
  done
  a=$work/term-old-$graphics b=$work/term-new-$graphics
  pictures=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d.count(b"\x1bP") + d.count(b"\x1b_Ga=T"))' "$a" 2>/dev/null)
  if [ -s "$a" ] && cmp -s "$a" "$b" && cmp -s "$a.status" "$b.status"; then
    pass "terminal stream, --graphics=$graphics ($(stat -c %s "$a") bytes, ${pictures:-0} pictures, status $(cat "$a.status"))"
  else
    fail "terminal stream, --graphics=$graphics: $(cmp "$a" "$b" 2>&1 | head -1) (status $(cat "$a.status") and $(cat "$b.status"))"
  fi
done

if [ -n "$old_src" ] && [ -n "$new_src" ]; then
  echo "== the page"
  web_ok=0
  for side in old new; do
    program=$old src=$old_src
    [ $side = new ] && program=$new src=$new_src
    if bash "$src/tests/e2e/web_browser.sh" "$program" "$src" >"$work/web-$side.log" 2>&1; then
      echo "the $side page equals its headless host: $(tail -1 "$work/web-$side.log")"
      web_ok=$((web_ok + 1))
    else
      echo "the $side page test failed:"
      tail -5 "$work/web-$side.log"
      failed=$((failed + 1))
    fi
  done
  [ "$web_ok" = 2 ] && pass "page frames (each page equals its own headless host, whose snapshots are the same)"
fi

echo "$passed same, $failed different"
[ "$failed" = 0 ]

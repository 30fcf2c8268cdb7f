#!/bin/bash
# The window host's figures on a virtual X server (Xvfb draws in software):
#   - CPU use while the start screen waits for a key (goal: under 2 % of a core);
#   - frames shown per second over the animation (goal: 70.086 +- 1 %);
#   - CPU use while animating, beside a bare SDL2 program that streams a
#     320x200 texture into a window of the same size at 70 Hz (bench/sdl_floor.c),
#     both measured over the same 10 seconds (goal: at most 1.25 x the floor);
#   - the time from a key press to the first frame it changes (goal: one refresh).
# The frame and key figures come from the host itself (VAGUE_WINDOW_STATS=1);
# CPU use is user + system time from /proc over the interval.
#
# Usage: bench/window_xvfb.sh [PROGRAM [PICTURE]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/vague}
picture=${2:-$here/../examples/sample.pcx}
seconds=10
for tool in Xvfb xdotool cc pkg-config; do
    command -v $tool >/dev/null || { echo "window_xvfb: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
cleanup() {
    [ -n "${floor_pid:-}" ] && kill "$floor_pid" 2>/dev/null || true
    [ -n "${vague_pid:-}" ] && kill "$vague_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/sdl_floor" "$here/sdl_floor.c" $(pkg-config --cflags --libs sdl2)

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
unset WAYLAND_DISPLAY

# CPU time of a process in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
percent() { echo "scale=2; ($2 - $1) * 100 / $(getconf CLK_TCK) / $3" | bc; }
window_of() {
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] &&
            { echo "$id"; return; }
        sleep 0.1
    done
    echo "window_xvfb: no window '$1'" >&2
    exit 1
}

VAGUE_WINDOW_STATS=1 "$program" --display=window "$picture" >/dev/null 2>"$work/stats" &
vague_pid=$!
window=$(window_of '^vague')
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
sleep 1

# The start screen waits for a key.
a=$(ticks $vague_pid)
sleep 5
b=$(ticks $vague_pid)
idle=$(percent "$a" "$b" 5)

xdotool windowfocus --sync "$window" key space
sleep 1
"$work/sdl_floor" "${geometry%x*}" "${geometry#*x}" $((seconds + 3)) >"$work/floor" &
floor_pid=$!
sleep 1.5
a=$(ticks $vague_pid)
fa=$(ticks $floor_pid)
sleep $seconds
b=$(ticks $vague_pid)
fb=$(ticks $floor_pid)
ours=$(percent "$a" "$b" $seconds)
floor=$(percent "$fa" "$fb" $seconds)
wait $floor_pid || true
floor_pid=

# Key presses at random places in the frame.
for i in $(seq 40); do
    if [ $((i % 2)) = 0 ]; then k=Right; else k=Left; fi
    xdotool windowfocus --sync "$window" key $k
    sleep 0.$((RANDOM % 90 + 110))
done
xdotool windowfocus --sync "$window" key Escape
wait $vague_pid || true
vague_pid=

echo "window size                    $geometry"
echo "start screen, waiting for a key: $idle % of a core (goal < 2)"
echo "animating, vague:              $ours % of a core"
echo "animating, bare SDL2 floor:    $floor % of a core ($(cat "$work/floor"))"
echo "ratio to the floor:            $(echo "scale=2; $ours / $floor" | bc) (goal <= 1.25)"
sed 's/^window: /host: /' "$work/stats"

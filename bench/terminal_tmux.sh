#!/usr/bin/env bash
# Figures of the terminal host in a local terminal (tmux): frames shown per
# second, bytes per frame, and the CPU the process uses while it animates
# and while the start screen waits for a key.
#
# Usage: bench/terminal_tmux.sh [PROGRAM] [SECONDS] [IMAGE]
# (IMAGE defaults to the sample picture; a noisy picture gives the worst case.)
# Frames are counted as the synchronized updates in what the program writes
# to the pane (tmux pipe-pane); CPU is user + system time from /proc over the
# measured seconds, as a share of one core.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/vague}
seconds=${2:-5}
image=${3:-$here/examples/sample.pcx}
command -v tmux >/dev/null || {
    echo "tmux is not installed"
    exit 1
}
export LC_ALL=C.UTF-8
work=$(mktemp -d)
export TMUX_TMPDIR=$work
printf 'set -g escape-time 0\n' >"$work/tmux.conf"
tm() { tmux -u -L bench -f "$work/tmux.conf" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure LABEL COLUMNS ROWS COLORS WAIT_FOR_KEY
measure() {
    local label=$1 columns=$2 rows=$3 colors=$4 waiting=$5
    local args=(--display=terminal "--colors=$colors")
    tm new-session -d -s m -x "$columns" -y "$rows" \
        "env TERM=tmux-256color $(printf '%q ' "$program" "${args[@]}" "$image"); sleep 600"
    sleep 1
    local pid
    pid=$(pgrep -P "$(tm display-message -p -t m '#{pane_pid}')" | head -n 1)
    if tm capture-pane -p -t m | grep -q "Pressez une touche"; then
        if [ "$waiting" = 0 ]; then
            tm send-keys -t m Space
            sleep 1
        fi
    elif [ "$waiting" = 1 ]; then
        echo "$label: no start screen waiting for a key (the program has no start-up yet)"
        tm kill-server
        return
    fi
    : >"$work/out"
    tm pipe-pane -o -t m "cat >>'$work/out'"
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    tm pipe-pane -t m
    local bytes frames
    bytes=$(stat -c %s "$work/out")
    frames=$(grep -ao $'\e\\[?2026h' "$work/out" | wc -l)
    awk -v l="$label" -v b="$bytes" -v f="$frames" -v s="$seconds" -v c=$((after - before)) -v t="$ticks" \
        'BEGIN { printf "%-34s %6.1f frames/s %9.0f bytes/frame %6.2f%% CPU\n", l, f / s, (f ? b / f : 0), 100 * c / t / s }'
    tm send-keys -t m Escape
    sleep 0.3
    tm kill-server
}

measure "animation 100x30 truecolor" 100 30 truecolor 0
measure "animation 100x30 256 colours" 100 30 256 0
measure "animation 100x30 16 colours" 100 30 16 0
measure "animation 200x60 truecolor" 200 60 truecolor 0
measure "start screen waiting, 100x30" 100 30 truecolor 1

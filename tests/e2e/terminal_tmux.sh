#!/usr/bin/env bash
# The terminal host in a real terminal: vague runs in tmux, keys are typed
# with send-keys, and the screen is read back with capture-pane (-e keeps the
# colours). Checked: the picture in half blocks and its colours, keys, a lone
# Esc ending the run with exit code 0, the terminal given back (modes, screen
# and line settings) after a normal end and after each ending signal, with
# the exit echo after Ctrl+C, a resize, the French start screen and its
# colours, the prompt with an accented name typed in and the cursor at it,
# Esc and Ctrl+C acting after a paste of 20000 characters, a key script
# running the animation with no user input, keys typed during the longest
# wait a script may hold, a small terminal, and fatal
# reports (in text mode and on the graphics screen) left readable on the
# normal screen. Every check waits, with a generous limit, for what the user
# would see; none measures time.
#
# Usage: terminal_tmux.sh PROGRAM SOURCE_DIR. Exit 77 (skipped) without tmux.
set -u
program=$1
source_dir=$2

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 77
fi

# tmux and these checks read UTF-8 (the half blocks, the French text).
export LC_ALL=C.UTF-8
work=$(mktemp -d)
export TMUX_TMPDIR=$work
socket=vague-e2e-$$
# Esc must reach the program as it is typed (tmux would hold a lone Esc for
# 500 ms by default to tell it from a sequence).
printf 'set -g escape-time 0\nset -g default-terminal tmux-256color\n' >"$work/tmux.conf"
tm() { tmux -u -L "$socket" -f "$work/tmux.conf" "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# start NAME [ENV=VALUE...] -- ARGS...: a session of 100x30 whose shell notes
# the line settings, prints a marker on the normal screen, runs vague and
# notes its exit status and the line settings again.
start() {
    local name=$1
    shift
    local env=(TERM=tmux-256color COLORTERM=truecolor)
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        env+=("$1")
        shift
    done
    shift
    local script=$work/$name.sh
    {
        echo "ulimit -c 0"
        # The shell outlives the Ctrl+C and Ctrl+\ typed for the program.
        echo "trap : INT QUIT"
        echo "stty -g >'$work/$name.stty-before'"
        echo "echo BEFORE-$name"
        printf 'env'
        printf ' %q' "${env[@]}" "$program" "$@"
        echo
        echo "echo \$? >'$work/$name.status'"
        echo "stty -g >'$work/$name.stty-after'"
        echo "echo AFTER-$name"
        echo "exec sleep 600"
    } >"$script"
    tm new-session -d -s "$name" -x 100 -y 30 "bash '$script'"
}

screen() { tm capture-pane -p -t "$1"; }
colours() { tm capture-pane -p -e -t "$1"; }
flag() { tm display-message -p -t "$1" "#{$2}"; }
# The process to send a signal to (the pane's shell runs vague as its child).
vague_pid() { pgrep -P "$(flag "$1" pane_pid)" | head -n 1; }

# wait_until SECONDS COMMAND...: until COMMAND succeeds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    while [ $SECONDS -lt $deadline ]; do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# wait_for NAME PATTERN [SECONDS]: until the screen shows PATTERN (grep -E).
wait_for() {
    local deadline=$((SECONDS + ${3:-10}))
    while [ $SECONDS -lt $deadline ]; do
        screen "$1" | grep -qE "$2" && return 0
        sleep 0.1
    done
    return 1
}

# wait_end NAME [SECONDS]: until the run has ended; prints its exit status.
wait_end() {
    local deadline=$((SECONDS + ${2:-10}))
    while [ $SECONDS -lt $deadline ]; do
        if [ -s "$work/$1.status" ] && [ -s "$work/$1.stty-after" ]; then
            cat "$work/$1.status"
            return 0
        fi
        sleep 0.1
    done
    echo "none"
    return 1
}

# The terminal is as it was: the same line settings, the normal screen with
# what the shell printed before, the cursor shown, line wrap on.
expect_restored() {
    local name=$1 what=$2
    wait_for "$name" "AFTER-$name" 10 || true
    if ! cmp -s "$work/$name.stty-before" "$work/$name.stty-after"; then
        fail "$what: line settings not restored: $(cat "$work/$name.stty-before") -> $(cat "$work/$name.stty-after" 2>/dev/null)"
        return
    fi
    [ "$(flag "$name" alternate_on)" = 0 ] || {
        fail "$what: still on the alternate screen"
        return
    }
    [ "$(flag "$name" cursor_flag)" = 1 ] || {
        fail "$what: cursor left hidden"
        return
    }
    [ "$(flag "$name" wrap_flag)" = 1 ] || {
        fail "$what: line wrap left off"
        return
    }
    screen "$name" | grep -q "BEFORE-$name" || {
        fail "$what: the normal screen is not back"
        return
    }
    pass "$what: terminal restored"
}

half_blocks() { screen "$1" | grep -o '[▀▄█]' | wc -l; }

# --- The animation in half blocks, keys, Esc -------------------------------
start anim -- "$source_dir/examples/sample.pcx"
if wait_for anim "Pressez une touche"; then
    tm send-keys -t anim Space
else
    fail "animation: no start screen"
fi
if wait_for anim "[▀▄]" 10 && [ "$(half_blocks anim)" -gt 1000 ]; then
    pass "animation: the picture in half blocks"
else
    fail "animation: no picture in half blocks"
fi
[ "$(flag anim alternate_on)" = 1 ] && pass "animation: on the alternate screen" ||
    fail "animation: not on the alternate screen"
[ "$(flag anim cursor_flag)" = 0 ] && pass "animation: cursor hidden" || fail "animation: cursor shown"
if colours anim | grep -q $'\e\\[[0-9;]*38;2;'; then
    pass "animation: 24-bit colours with COLORTERM=truecolor"
else
    fail "animation: no 24-bit colours"
fi
# The picture fills the largest 4:3 area: 80 of 100 columns, 10 cells of the
# terminal's own colours at each side (a picture cell may be a coloured blank).
row=$(colours anim | sed -n 15p)
if grep -qE $'^(\e\\[[0-9;]*m)* {10}\e\\[[0-9;]*(38|48);2;' <<<"$row" &&
    [ "$(screen anim | sed -n 15p | sed 's/ *$//' | tr -d '\n' | wc -m)" -le 90 ]; then
    pass "animation: centred in a 4:3 area"
else
    fail "animation: not in the 4:3 area: $(cat -v <<<"$row" | cut -c1-80)"
fi
first=$(colours anim)
picture_changed() { [ "$first" != "$(colours anim)" ]; }
wait_until 10 picture_changed && pass "animation: the picture moves" ||
    fail "animation: the picture stands still"
# Arrow keys change the wave and nothing else: the picture goes on, and
# follows the resize below.
tm send-keys -t anim Right Right Up Left Down
# A smaller terminal: the picture follows.
tm resize-window -t anim -x 60 -y 20
width=0
deadline=$((SECONDS + 10))
while [ $SECONDS -lt $deadline ]; do
    width=$(screen anim | sed -n 10p | sed -e 's/^ *//' -e 's/ *$//' | wc -m)
    [ "$width" -ge 50 ] && [ "$width" -le 55 ] && break
    sleep 0.1
done
if [ "$width" -ge 50 ] && [ "$width" -le 55 ] && [ "$(flag anim alternate_on)" = 1 ]; then
    pass "animation: after the arrow keys, redrawn for 60x20"
else
    fail "animation: after the arrow keys and a resize to 60x20 a row is $width cells wide"
fi
tm send-keys -t anim Escape
status=$(wait_end anim)
[ "$status" = 0 ] && pass "animation: Esc ends with exit code 0" || fail "animation: Esc gave exit status $status"
expect_restored anim "after Esc"

# --- Colour depths -----------------------------------------------------------
for depth in 256 16; do
    start "colors$depth" -- --colors=$depth "$source_dir/examples/sample.pcx"
    wait_for "colors$depth" "Pressez une touche" && tm send-keys -t "colors$depth" Space
    wait_for "colors$depth" "[▀▄]" 10
    # The whole picture drawn: its colours on the middle row.
    middle_coloured() { colours "colors$depth" | sed -n 15p | grep -q $'\e\\[[0-9;]*[34]8;'; }
    wait_until 10 middle_coloured
    capture=$(colours "colors$depth")
    if grep -q $'38;2;' <<<"$capture"; then
        fail "--colors=$depth: 24-bit colours used"
    elif [ $depth = 256 ] && ! grep -q $'38;5;' <<<"$capture"; then
        fail "--colors=256: no 256-colour sequences"
    elif [ $depth = 16 ] && grep -q $'38;5;' <<<"$capture"; then
        fail "--colors=16: 256-colour sequences used"
    else
        pass "--colors=$depth: colours as asked"
    fi
    tm send-keys -t "colors$depth" Escape
    wait_end "colors$depth" >/dev/null
done

# --- Ending signals -----------------------------------------------------------
for signal in TERM INT HUP QUIT; do
    name=sig$signal
    start $name -- "$source_dir/examples/sample.pcx"
    wait_for $name "Pressez une touche" && tm send-keys -t $name Space
    wait_for $name "[▀▄]" 10
    case $signal in
        INT) tm send-keys -t $name C-c ;;
        QUIT) tm send-keys -t $name 'C-\' ;;
        *) kill -$signal "$(vague_pid $name)" ;;
    esac
    status=$(wait_end $name)
    expected=$((128 + $(kill -l $signal)))
    [ "$status" = $expected ] && pass "SIG$signal: ended by the signal" ||
        fail "SIG$signal: exit status $status, expected $expected"
    expect_restored $name "after SIG$signal"
done

# shown_between NAME PATTERN: the normal screen shows PATTERN between what
# the shell printed before the run and after it (the exit echo).
shown_between() {
    screen "$1" | sed -n "/BEFORE-$1/,/AFTER-$1/p" | grep -qE -e "$2"
}

# Ctrl+C at the start screen: the terminal given back, then the exit echo of
# the text screen, and the status of a run ended by SIGINT.
start sigecho -- "$source_dir/examples/sample.pcx"
wait_for sigecho "Pressez une touche" 10 || fail "Ctrl+C: no start screen"
tm send-keys -t sigecho C-c
status=$(wait_end sigecho)
[ "$status" = 130 ] && pass "Ctrl+C at the start screen: status 130" ||
    fail "Ctrl+C at the start screen: exit status $status"
expect_restored sigecho "after Ctrl+C at the start screen"
if wait_until 10 shown_between sigecho "--- Pressez une touche" &&
    shown_between sigecho "Hauteur de la vague"; then
    pass "Ctrl+C at the start screen: the exit echo shows it"
else
    fail "Ctrl+C at the start screen: no exit echo: $(screen sigecho | grep -v '^$' | head -n 6)"
fi

# --- A paste of 20000 characters, then Esc or Ctrl+C --------------------------
# The keys typed after the paste act as soon as the program reads keys: the
# BIOS buffer takes 15 keystrokes and drops the rest, as a PC's does.
head -c 20000 /dev/zero | tr '\0' x >"$work/paste.txt"
tm load-buffer -b flood "$work/paste.txt"
for end in Escape C-c; do
    name=flood$end
    name=${name//-/}
    start "$name" -- "$source_dir/examples/sample.pcx"
    wait_for "$name" "Pressez une touche" 10 && tm send-keys -t "$name" Space
    wait_for "$name" "[▀▄]" 10 || fail "paste then $end: no animation"
    tm paste-buffer -b flood -t "$name"
    tm send-keys -t "$name" "$end"
    status=$(wait_end "$name" 30)
    expected=0
    [ "$end" = C-c ] && expected=130
    [ "$status" = $expected ] && pass "paste then $end in the animation: status $status" ||
        fail "paste then $end in the animation: exit status $status, expected $expected"
    expect_restored "$name" "after a paste and $end"
done

start floodprompt --
if wait_for floodprompt "Entrez le nom" 10; then
    tm paste-buffer -b flood -t floodprompt
    tm send-keys -t floodprompt Escape
    status=$(wait_end floodprompt 30)
    [ "$status" = 0 ] && pass "paste then Esc at the prompt: status 0" ||
        fail "paste then Esc at the prompt: exit status $status"
    expect_restored floodprompt "after a paste and Esc at the prompt"
    wait_until 10 shown_between floodprompt "Entrez le nom" &&
        pass "paste then Esc at the prompt: the exit echo shows the prompt" ||
        fail "paste then Esc at the prompt: no exit echo"
else
    fail "paste at the prompt: no prompt"
fi

# --- The graphics questions and tmux's passthrough ----------------------------
# With passthrough off tmux keeps the questions from the terminal: none is
# asked (and none waited for); with it on they are, passed through. What
# the program writes to the pane is read with pipe-pane, which is set up
# before the program starts (its shell waits for a line first).
if tm show-options -gv allow-passthrough >/dev/null 2>&1; then
    for passthrough in off on; do
        name=ask$passthrough
        tm set-option -g allow-passthrough $passthrough
        printf 'read -r go\nenv TERM=tmux-256color %q --keys=Space,Esc %q\necho "STATUS=$?"\nexec sleep 600\n' \
            "$program" "$source_dir/examples/sample.pcx" >"$work/$name.sh"
        tm new-session -d -s $name -x 100 -y 30 "bash '$work/$name.sh'"
        tm pipe-pane -O -t $name "cat >'$work/$name.out'"
        tm send-keys -t $name Enter
        if wait_for $name "STATUS=0" 20; then
            if [ $passthrough = off ] && ! grep -q 'Ptmux;' "$work/$name.out"; then
                pass "passthrough off: no question asked"
            elif [ $passthrough = on ] && grep -q 'Ptmux;' "$work/$name.out"; then
                pass "passthrough on: the questions passed through"
            else
                fail "passthrough $passthrough: questions $(grep -c 'Ptmux;' "$work/$name.out")"
            fi
        else
            fail "passthrough $passthrough: the run did not end: $(screen $name | head -n 3)"
        fi
    done
    tm set-option -gu allow-passthrough
fi

# --- A key script, no user input ----------------------------------------------
start script -- "--keys=wait:10,Space,wait:35,Right,Right,Up,wait:35,Esc" \
    "$source_dir/examples/sample.pcx"
status=$(wait_end script 30)
[ "$status" = 0 ] && pass "--keys: the script runs the animation and ends it with Esc" ||
    fail "--keys: exit status $status without user input"
expect_restored script "after a key script"

# The longest wait a script may hold (10^12 refreshes, more nanoseconds than
# a signed 64-bit count holds): the keyboard takes over during it.
start longwait -- "--keys=wait:1000000000000" "$source_dir/examples/sample.pcx"
if wait_for longwait "Pressez une touche" 10; then
    tm send-keys -t longwait Space
    wait_for longwait "[▀▄]" 10 && pass "--keys=wait:10^12: a key typed during the wait starts the animation" ||
        fail "--keys=wait:10^12: the key typed during the wait was not taken"
    tm send-keys -t longwait Escape
    status=$(wait_end longwait)
    [ "$status" = 0 ] && pass "--keys=wait:10^12: Esc during the wait ends the run with 0" ||
        fail "--keys=wait:10^12: exit status $status after Esc"
else
    fail "--keys=wait:10^12: no start screen"
fi

# --- Start screen, prompt, fatal reports -------------------------------------
{
    start screen1 -- "$source_dir/examples/sample.pcx"
    if wait_for screen1 "Pressez une touche" 10; then
        text=$(screen screen1)
        grep -q "Hauteur de la vague" <<<"$text" && grep -q "Largeur de la vague" <<<"$text" &&
            pass "start screen: the French help text" || fail "start screen: help text missing"
        # "--- Pressez une touche :" in yellow (0Eh), from column 28 of the
        # 80x25 screen, which stands 10 columns in.
        line=$(colours screen1 | grep -- "--- Pressez une touche")
        grep -qE $'38;2;255;255;85m(\e\\[[0-9;]*m)*--- Pressez' <<<"$line" &&
            pass "start screen: the prompt line in yellow" || fail "start screen: not yellow: $(cat -v <<<"$line")"
        [[ $(screen screen1 | grep -- "--- Pressez") =~ ^\ {38}---\ Pressez ]] &&
            pass "start screen: centred at column 28" || fail "start screen: not at column 28"
    else
        fail "start screen: not shown"
    fi
    tm send-keys -t screen1 Space
    wait_for screen1 "[▀▄]" 10
    tm send-keys -t screen1 Escape
    status=$(wait_end screen1)
    [ "$status" = 0 ] && pass "start screen: the run ends with 0" || fail "start screen: exit status $status"

    # A terminal smaller than 80x25 that cuts text off the start screen
    # (its longest line has 69 characters): the text screen clipped, said
    # at exit.
    start small -- "$source_dir/examples/sample.pcx"
    tm resize-window -t small -x 50 -y 20
    # Drawn for 50 columns: the text screen's left part from column 0.
    if wait_for small "^Image source" 10; then
        long=0
        while IFS= read -r line; do
            [ ${#line} -gt 50 ] && long=$((long + 1))
        done < <(screen small)
        [ "$long" = 0 ] && pass "small terminal: the text screen clipped, not wrapped" ||
            fail "small terminal: rows wider than the terminal"
    else
        fail "small terminal: no start screen"
    fi
    tm send-keys -t small Space
    wait_for small "[▀▄]" 10
    tm send-keys -t small Escape
    wait_end small >/dev/null
    wait_for small "terminal .50x20. was smaller" 10 && pass "small terminal: a line at exit says so" ||
        fail "small terminal: no line at exit"

    # 80x24 loses only the start screen's empty last row: no notice.
    start rows24 -- "$source_dir/examples/sample.pcx"
    tm resize-window -t rows24 -x 80 -y 24
    wait_for rows24 "^Image source" 10
    tm send-keys -t rows24 Space
    wait_for rows24 "[▀▄]" 10
    tm send-keys -t rows24 Escape
    status=$(wait_end rows24)
    if [ "$status" = 0 ] && ! screen rows24 | grep -q "smaller than"; then
        pass "80x24 terminal: no notice when only an empty row was cut"
    else
        fail "80x24 terminal: status $status, or a clip notice for an empty row"
    fi

    start prompt --
    if wait_for prompt "Entrez le nom" 10; then
        # The terminal's cursor is the CRTC cursor: the start of the field on
        # row 1 of the text screen, which stands at column 10, row 2.
        cursor() { echo "$(flag prompt cursor_flag),$(flag prompt cursor_x),$(flag prompt cursor_y)"; }
        cursor_at() { [ "$(cursor)" = "$1" ]; }
        wait_until 10 cursor_at 1,10,3 && pass "prompt: the cursor at the field" ||
            fail "prompt: cursor (shown,x,y) $(cursor), expected 1,10,3"
        tm send-keys -t prompt -l "été"
        if wait_for prompt "^ *été" 10; then
            pass "prompt: an accented name typed in"
            wait_until 10 cursor_at 1,13,3 && pass "prompt: the cursor moved on with the typing" ||
                fail "prompt: cursor (shown,x,y) $(cursor), expected 1,13,3"
        else
            fail "prompt: typed name not shown: $(screen prompt | sed -n 4,6p)"
        fi
        colours prompt | grep -qE $'38;2;255;255;255m(\e\\[[0-9;]*m)*Entrez le nom' &&
            pass "prompt: its text in white" || fail "prompt: not white"
    else
        fail "prompt: not shown"
    fi
    tm send-keys -t prompt Escape
    status=$(wait_end prompt)
    [ "$status" = 0 ] && pass "prompt: Esc ends with exit code 0" || fail "prompt: Esc gave $status"
    expect_restored prompt "after the prompt"

    start fatal -- "$work/no-such-picture.pcx"
    status=$(wait_end fatal)
    [ "$status" != 0 ] && [ "$status" != none ] && pass "fatal report: exit status $status" ||
        fail "fatal report: exit status $status"
    if wait_for fatal "Erreur lors de" 10 && screen fatal | grep -q "no-such-picture"; then
        pass "fatal report: readable on the normal screen"
    else
        fail "fatal report: not readable: $(screen fatal | head -n 8)"
    fi
    expect_restored fatal "after a fatal report"

    # A picture too short for its palette: the read fails after the switch
    # to mode 13h, and the run-time error report, drawn by the BIOS on the
    # graphics screen, must still be readable afterwards.
    if command -v python3 >/dev/null 2>&1; then
        python3 -c "
import struct, sys
h = bytearray(128); h[0], h[1], h[2], h[3] = 10, 5, 1, 8
struct.pack_into('<HHHH', h, 4, 0, 0, 319, 199); h[65] = 1
struct.pack_into('<H', h, 66, 320)
open(sys.argv[1], 'wb').write(h + bytes(200))" "$work/short.pcx"
        start runtime -- "$work/short.pcx"
        wait_for runtime "Pressez une touche" 10 && tm send-keys -t runtime Space
        status=$(wait_end runtime)
        if [ "$status" != 0 ] && wait_for runtime "Runtime error $status at|Erreur lors de" 10; then
            pass "run-time error in mode 13h: the report readable afterwards"
        else
            fail "run-time error in mode 13h: status $status, screen: $(screen runtime | grep -v '^$' | head -n 4)"
        fi
        expect_restored runtime "after a run-time error"
    fi
}

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all terminal checks passed"

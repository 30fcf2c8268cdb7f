#!/bin/bash
# The bash completion that the build generates, typed into a real
# interactive bash (in tmux, so that readline splits the line and shows the
# choices): `vague --gr<Tab>` gives --graphics=, `vague --graphics=<Tab><Tab>`
# its four values, a value's prefix completes, and the argument offers
# pictures and folders but not other files. Then the completion function
# itself for what a screen shows less plainly.
# Usage: completion_bash.sh PROGRAM SOURCE_DIR
set -u
build=$(cd "$(dirname "$1")" && pwd)
script=$build/completions/vague
[ -f "$script" ] || { echo "FAIL: $script was not generated"; exit 1; }
command -v tmux >/dev/null || { echo "SKIP: tmux is missing"; exit 77; }

failures=0
check() { # NAME EXPECTED GOT
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}

work=$(mktemp -d)
socket=vague-completion-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/sub"
touch "$work/photo.JPG" "$work/wave.pcx" "$work/notes.txt"

# One line typed, then the screen's last lines once they settle.
screen() { tmux -L "$socket" capture-pane -p -t t | sed -e 's/[[:space:]]*$//' | grep -v '^$'; }
typed() {
    tmux -L "$socket" send-keys -t t C-u
    tmux -L "$socket" send-keys -t t "$@"
    local last= now i
    for i in $(seq 50); do
        sleep 0.1
        now=$(screen | tail -n 3)
        [ "$now" = "$last" ] && [ "$i" -gt 3 ] && break
        last=$now
    done
}
tmux -L "$socket" -f /dev/null new-session -d -s t -x 150 -y 20 \
    "env -i HOME=$work TERM=xterm PS1='$ ' INPUTRC=/dev/null bash --norc --noprofile -i"
tmux -L "$socket" send-keys -t t "source '$script'; cd '$work'; clear" Enter
sleep 0.5

typed "vague --gr" Tab
check "--gr<Tab> completes to --graphics=" '$ vague --graphics=' "$(screen | tail -n 1)"
typed "vague --graphics=" Tab Tab
got=$(screen | tail -n 2 | head -n 1 | tr -s ' ')
check "--graphics=<Tab><Tab> lists its four values" "auto blocks kitty sixel" "$got"
typed "vague --graphics=s" Tab
check "a value's prefix completes" '$ vague --graphics=sixel' "$(screen | tail -n 1)"
typed "vague --display=h" Tab
check "--display's values" '$ vague --display=headless' "$(screen | tail -n 1)"
typed "vague --loo" Tab
check "an option without a value gets a blank" '$ vague --loop' "$(screen | tail -n 1 | sed 's/ $//')"
typed "vague --display=window " Tab Tab
got=$(screen | tail -n 2 | head -n 1 | tr -s ' ')
check "the argument: pictures and folders, not other files" "photo.JPG sub/ wave.pcx" "$got"
tmux -L "$socket" kill-server 2>/dev/null

# The function itself, with the words as bash splits them at "=".
reply() { # CWORD WORD...
    bash --norc --noprofile -c 'source "$1"; shift; COMP_CWORD=$1; shift; COMP_WORDS=("$@")
        _vague; printf "%s\n" "${COMPREPLY[@]}"' _ "$script" "$@" | sort | tr '\n' ' ' | sed 's/ $//'
}
check "function: --gr" "--graphics=" "$(reply 1 vague --gr)"
check "function: --graphics=" "auto blocks kitty sixel" "$(reply 2 vague --graphics =)"
check "function: --colors=2" "256" "$(reply 3 vague --colors = 2)"
check "function: --vbe=" "1.0 1.1 1.2 2.0 3.0 none" "$(reply 2 vague --vbe =)"
check "function: a value as the next word" "auto blocks kitty sixel" "$(reply 2 vague --graphics '')"
check "function: the screensaver's -window-id ID is no picture" "--graphics=" \
  "$(reply 3 vague -window-id 0x12 --gr)"
check "function: after the picture, nothing" "" "$(cd "$work" && reply 2 vague wave.pcx --gr)"
check "function: after --, nothing" "" "$(reply 2 vague -- --gr)"

# Every option the program takes is offered, and nothing else: each
# completed name is one that the program knows (no 'unknown option').
for word in $(reply 1 vague --); do
    out=$("$1" "${word%=}$([[ $word == *= ]] && echo =)" --bogus-check 2>&1)
    case $out in *"unknown option '${word%=}"*) check "the program takes $word" known unknown ;; esac
done

[ "$failures" -eq 0 ] && echo "completion_bash: all passed" && exit 0
echo "completion_bash: $failures failure(s)"
exit 1

#!/bin/bash
# The VESA start-up of the whole program, headless: a BIOS below version 1.2
# or without VBE ends the run in the VESA report with exit code 1 before
# anything else happens; the default BIOS and the other versions pass.
# Usage: vesa_startup.sh PROGRAM SOURCE_DIR
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS OPTION...: runs the program headless with its
# snapshots in $work/NAME and checks the exit status.
run() {
    local name=$1 expected=$2
    shift 2
    mkdir -p "$work/$name"
    "$program" --display=headless --dump="$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.err"
    local status=$?
    [ "$status" -eq "$expected" ] || fail "$name: exit status $status, expected $expected"
    [ -f "$work/$name/final.json" ] || fail "$name: no final snapshot"
}

# has NAME TEXT: the final snapshot holds TEXT.
has() {
    grep -qF -- "$2" "$work/$1/final.json" || fail "$1: final snapshot lacks: $2"
}

run v1.1 1 --vbe=1.1
has v1.1 '"Erreur VESA lors de l'\''initialisation de l'\''unité Vesa2 :'
has v1.1 '"└> Version du VESA 1.2 au minimum demandée.'
has v1.1 '"mode": 3, "cursor": [0, 3]'
# "Erreur " light red, "VESA" yellow, the rest of the row light red; the
# corner arrow white, the message light grey.
has v1.1 '"0C0C0C0C0C0C0C0E0E0E0E0C0C'
has v1.1 '"0F0F0F0707'

run v1.0 1 --vbe=1.0
has v1.0 'Version du VESA 1.2 au minimum demandée.'

run none 1 --vbe=none
has none '"Erreur VESA lors de la lecture des information sur le VESA (Video Electronics :'
has none '"└> Erreur VESA inconnue (0h).'

for version in default 1.2 2.0 3.0; do
    if [ "$version" = default ]; then
        run "$version" 0 --keys=Esc
    else
        run "$version" 0 --keys=Esc --vbe="$version"
    fi
    if grep -qF 'VESA' "$work/$version/final.json"; then
        fail "$version: a VESA report where the start-up should pass"
    fi
done

[ "$failures" -eq 0 ] || exit 1
echo "vesa_startup: all passed"

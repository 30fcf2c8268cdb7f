#!/bin/sh
# Writes the package's changelog (Debian's format, gzip -9n) from the
# version and the history: one entry for VERSION that lists the commits
# since the version's tag (or the whole history when there is none), newest
# first, dated by the last commit. A tree without git (a tarball) gets an
# entry that names the version alone, dated by SOURCE_DATE_EPOCH or 0.
#
# Usage: make-changelog.sh SOURCE_DIR VERSION MAINTAINER OUTPUT.gz
set -eu
src=$1 version=$2 maintainer=$3 out=$4
tmp=$out.tmp.$$
trap 'rm -f "$tmp"' EXIT

entries=
date=
if git -C "$src" rev-parse --verify -q HEAD >/dev/null 2>&1 &&
  [ "$(cd "$(git -C "$src" rev-parse --show-toplevel)" && pwd -P)" = "$(cd "$src" && pwd -P)" ]; then
  base=${version%%+*}
  range=HEAD
  git -C "$src" rev-parse -q --verify "refs/tags/v$base" >/dev/null 2>&1 && range="v$base..HEAD"
  entries=$(git -C "$src" log --no-merges --format=%s "$range")
  date=$(git -C "$src" log -1 --format=%aD HEAD)
fi
[ -n "$date" ] || date=$(LC_ALL=C date -u -R -d "@${SOURCE_DATE_EPOCH:-0}")
[ -n "$entries" ] || entries="Release $version."

{
  printf 'vague (%s) unstable; urgency=medium\n\n' "$version"
  # Each subject a bullet, wrapped at 78 columns with its continuation
  # lines indented under the text.
  printf '%s\n' "$entries" | while IFS= read -r line; do
    printf '%s\n' "$line" | fold -s -w 74 | sed -e '1s/^/  * /' -e '1!s/^/    /' -e 's/ *$//'
  done
  printf '\n -- %s  %s\n' "$maintainer" "$date"
} | gzip -9n >"$tmp"
mv "$tmp" "$out"
trap - EXIT

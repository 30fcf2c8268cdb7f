#!/usr/bin/env bash
# The Debian package in a clean Debian 12 root, as a user gets it:
#   - the package holds only its own files (program, window and converter
#     modules, man pages, copyright, NOTICE, changelog, sample, launcher,
#     icons, metainfo, screensaver), none that names the build tree, and the
#     version that the program prints; no maintainer scripts; what the
#     program links with is in Depends, what only its modules link with
#     (SDL2, libvips ...) in Recommends, ffmpeg suggested, xscreensaver
#     enhanced; a maintainer that names the project; a changelog of the
#     version;
#   - in a minimal bookworm root (made once by debootstrap from the mirror
#     the machine's own apt sources name, and kept in a cache; each run
#     works on a copy), `apt-get install --no-install-recommends` brings at
#     most 25 packages, and there `vague --version`, a headless run whose
#     snapshots equal those of the program of the build folder, a terminal
#     run (under script(1)), GIF and APNG recording work, and the window and
#     the converter say clearly that their libraries are missing;
#   - in a second copy, with desktop-file-utils, appstream and xdg-utils:
#     desktop-file-validate and appstreamcli validate pass on the installed
#     files, a plain install (with Recommends) makes vague the default for
#     image/x-pcx (xdg-mime), the converter works and `--display=window`
#     under Xvfb (run outside, its socket bound into the root) opens its
#     window, which Esc ends;
#   - `apt-get purge vague` leaves none of its files behind.
# Then, with VAGUE_DEB_MEASURE=1, it installs `make run`'s list and `make
# test`'s list (scripts/install-deps) into two more copies and prints how
# many packages each adds and how long it took.
#
# Usage: deb-test.sh [BUILD_DIR]   (default build-deb, as `make deb` leaves it)
# Needs root (debootstrap, chroot, mounts) and the network. Exit status 77
# with the reason when it cannot run: not root, tools missing, mirror
# unreachable. The cache lives in $VAGUE_ROOT_CACHE, else /var/cache/vague.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:-build-deb}" && pwd)

skip() {
  echo "deb-test: SKIP: $*"
  exit 77
}
failures=0
pass() { echo "deb-test: ok: $*"; }
fail() {
  echo "deb-test: FAIL: $*" >&2
  failures=$((failures + 1))
}

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot and mounts)"
for tool in debootstrap chroot dpkg-deb mount Xvfb xdotool; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
debs=("$build"/package/vague_*.deb)
[ -f "${debs[0]}" ] || skip "no package in $build/package: run make deb first"
[ ${#debs[@]} -eq 1 ] || { echo "deb-test: more than one package in $build/package" >&2; exit 1; }
deb=${debs[0]}
version=$("$build/vague" --version | sed -n 's/^vague //p')

# ---- The package itself.
echo "deb-test: $(basename "$deb"), $(stat -c %s "$deb") bytes"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] &&
  pass "the package's version is the program's ($version)" ||
  fail "the package's version $(dpkg-deb -f "$deb" Version) is not the program's $version"
case "$(basename "$deb")" in
  "vague_${version}_amd64.deb" | "vague_${version}_$(dpkg --print-architecture).deb")
    pass "file name vague_VERSION_ARCH.deb" ;;
  *) fail "file name $(basename "$deb")" ;;
esac
has() { grep -q "\(^\|, \)$2\( \|,\|$\)" <<<"$1"; }
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "deb-test: Depends: $depends"
echo "deb-test: Recommends: $recommends"
for d in console-data libpng16-16 libgif7 libc6; do
  has "$depends" $d && pass "depends on $d" || fail "no dependency on $d"
done
for d in libsdl2-2.0-0 libvips42 libimagequant0; do
  has "$recommends" $d && ! has "$depends" $d && pass "recommends $d, does not depend on it" ||
    fail "$d is not a recommendation only"
done
[ "$(dpkg-deb -f "$deb" Suggests)" = ffmpeg ] && pass "suggests ffmpeg" || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"
[ "$(dpkg-deb -f "$deb" Enhances)" = xscreensaver ] && pass "enhances xscreensaver" ||
  fail "Enhances: $(dpkg-deb -f "$deb" Enhances)"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == *"vague project"*"<"*"@"*">" ]] && pass "the maintainer names the project ($maintainer)" ||
  fail "Maintainer: $maintainer"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] && pass "no maintainer scripts" || fail "control files: $control"
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
icons=()
for n in 16 22 24 32 48 64 128 256; do icons+=("./usr/share/icons/hicolor/${n}x$n/apps/vague.png"); done
expected=$(printf '%s\n' ./usr/bin/vague ./usr/lib/"$multiarch"/vague/vague-window.so \
  ./usr/lib/"$multiarch"/vague/vague-convert.so ./usr/libexec/xscreensaver/vague \
  ./usr/share/doc/vague/NOTICE ./usr/share/doc/vague/copyright \
  ./usr/share/doc/vague/changelog.Debian.gz \
  ./usr/share/man/man1/vague.1.gz ./usr/share/man/man6/vague-saver.6.gz \
  ./usr/share/vague/sample.pcx ./usr/share/vague/screenshot.png \
  ./usr/share/applications/vague.desktop ./usr/share/metainfo/invalid.vague.vague.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/vague.svg "${icons[@]}" \
  ./usr/share/xscreensaver/config/vague.xml ./usr/share/bash-completion/completions/vague \
  ./usr/share/zsh/vendor-completions/_vague ./usr/share/fish/vendor_completions.d/vague.fish | sort)
[ "$files" = "$expected" ] && pass "the package holds its own files only" ||
  fail "the package's files: $(tr '\n' ' ' <<<"$files")"

work=$(mktemp -d "${TMPDIR:-/tmp}/vague-deb-test.XXXXXX")
mounts=()
xvfb_pid=
# Every mount is undone before anything is removed, and a folder that
# still has something mounted below it is left alone rather than removed
# through the mount.
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  mounts=()
}
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  unmount_all
  if grep -qF " $work/" /proc/self/mounts; then
    echo "deb-test: something is still mounted below $work: left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds_since() { local ms=$(($(now_ms) - $1)); printf '%d.%01d' $((ms / 1000)) $((ms % 1000 / 100)); }

mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
changelog=$(zcat "$work/unpacked/usr/share/doc/vague/changelog.Debian.gz" | head -n 1)
[ "$changelog" = "vague ($version) unstable; urgency=medium" ] && pass "the changelog starts with this version" ||
  fail "the changelog's first line: $changelog"
for page in man1/vague.1.gz man6/vague-saver.6.gz; do
  zcat "$work/unpacked/usr/share/man/$page" | head -n 1 | grep -qF "\"vague $version\"" &&
    pass "$page names this version" || fail "$page: $(zcat "$work/unpacked/usr/share/man/$page" | head -n 1)"
done
zcat "$work/unpacked/usr/share/man/man1/vague.1.gz" | grep -q '^vague /usr/share/vague/sample\.pcx$' &&
  pass "the man page's first example names the installed sample" || fail "the man page's examples"
if grep -rqF -e "$build" -e "$source_dir" "$work/unpacked"; then
  fail "a file of the package names the build or source folder"
else
  pass "no file of the package names the build or source folder"
fi

# ---- The clean root: made once, copied for each run.
mirror() {
  # The first mirror of a bookworm suite in the machine's own apt sources,
  # deb822 (.sources) or one-line (.list) style.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      /(^|\n)Suites:[^\n]*bookworm([ \n]|$)/ && !/(^|\n)Enabled: *no/ {
        for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { sub(/^URIs: */, "", $i); split($i, u, " "); print u[1]; exit }
      }' "$f"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /=/ && $i !~ /\]$/) { if ($(i+1) == "bookworm") print $i; break } }'
}
url=$(mirror | grep -E '^https?://' | grep -v security | head -n 1 || true)
[ -n "$url" ] || skip "no bookworm mirror in the machine's apt sources"

cache=${VAGUE_ROOT_CACHE:-/var/cache/vague}
root_cache=$cache/bookworm-minbase
if [ ! -f "$root_cache/etc/debian_version" ]; then
  mkdir -p "$cache"
  echo "deb-test: making a minimal bookworm root in $root_cache (once) from $url"
  tmp=$root_cache.tmp.$$
  rm -rf --one-file-system "$tmp"
  if ! debootstrap --variant=minbase bookworm "$tmp" "$url" >"$work/debootstrap.log" 2>&1; then
    tail -n 5 "$work/debootstrap.log" >&2
    rm -rf --one-file-system "$tmp"
    skip "debootstrap cannot make a root from $url"
  fi
  mv "$tmp" "$root_cache"
fi

# new_root NAME: a fresh copy of the cached root in $work/NAME, with /proc,
# /dev and the name service of the host, ready for apt-get; sets made_root.
new_root() {
  made_root=$work/$1
  cp -a "$root_cache" "$made_root"
  cp /etc/resolv.conf "$made_root/etc/resolv.conf" 2>/dev/null || true
  printf '#!/bin/sh\nexit 101\n' >"$made_root/usr/sbin/policy-rc.d"
  chmod 755 "$made_root/usr/sbin/policy-rc.d"
  mount -t proc proc "$made_root/proc" && mounts+=("$made_root/proc")
  mount --bind /dev "$made_root/dev" && mounts+=("$made_root/dev")
  # The terminal's test needs pseudo-terminals.
  mount --bind /dev/pts "$made_root/dev/pts" && mounts+=("$made_root/dev/pts")
}
in_root() {
  local r=$1
  shift
  chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
count_packages() { in_root "$1" dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii'; }

new_root pkg
root=$made_root
in_root "$root" apt-get update -qq >"$work/update.log" 2>&1 ||
  { tail -n 5 "$work/update.log" >&2; skip "apt-get update in the root cannot reach $url"; }
before=$(count_packages "$root")
cp "$deb" "$root/tmp/"
start=$(now_ms)
if in_root "$root" apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" \
  >"$work/install.log" 2>&1; then
  pass "apt-get install of the package"
else
  tail -n 20 "$work/install.log" >&2
  fail "apt-get install of the package"
  exit 1
fi
seconds=$(seconds_since "$start")
after=$(count_packages "$root")
brought=$((after - before))
echo "deb-test: the package brought $brought packages with it (and itself) in ${seconds}s, without its recommendations"
[ "$brought" -le 25 ] && pass "--no-install-recommends brings $brought packages (at most 25)" ||
  fail "--no-install-recommends brings $brought packages"

got=$(in_root "$root" vague --version || true)
[ "$got" = "vague $version" ] && pass "vague --version in the root: $got" ||
  fail "vague --version in the root: '$got'"

# A headless run in the root against the same run of the build's program.
keys='snap,Enter,wait:2,snap,Right,Up,wait:3,snap,Esc'
mkdir -p "$root/tmp/run" "$work/ref"
cp examples/sample.pcx "$root/tmp/run/"
cp examples/sample.pcx "$work/ref/"
(cd "$work/ref" && "$build/vague" --display=headless --dump=snaps --keys="$keys" sample.pcx)
status=0
in_root "$root" env -C /tmp/run vague --display=headless --dump=snaps --keys="$keys" \
  sample.pcx || status=$?
[ "$status" = 0 ] && pass "headless run in the root ends with 0" ||
  fail "headless run in the root: status $status"
if diff -r "$work/ref/snaps" "$root/tmp/run/snaps" >/dev/null; then
  pass "its snapshots equal the build's ($(ls "$work/ref/snaps" | wc -l) files)"
else
  fail "its snapshots differ from the build's"
fi

# The terminal, under script(1) (a pseudo-terminal of its own), to the end.
status=0
in_root "$root" env -C /tmp/run TERM=xterm-256color script -qec \
  "vague --display=terminal --keys=Enter,wait:10,Right,wait:10,Esc sample.pcx" /dev/null \
  >"$work/terminal.out" 2>&1 </dev/null || status=$?
[ "$status" = 0 ] && pass "a terminal run in the root ends with 0" ||
  fail "a terminal run in the root: status $status ($(tail -c 300 "$work/terminal.out"))"

# GIF and APNG recordings of one period.
for name in wave.gif wave.png; do
  status=0
  in_root "$root" env -C /tmp/run vague --record="$name" --loop --quiet /usr/share/vague/sample.pcx \
    >"$work/record.out" 2>&1 || status=$?
  magic=$(head -c 6 "$root/tmp/run/$name" 2>/dev/null | tr -dc 'A-Za-z0-9')
  if [ "$status" = 0 ] && { [ "$magic" = GIF89a ] || grep -q acTL "$root/tmp/run/$name"; }; then
    pass "--record=$name --loop in the root ($(stat -c %s "$root/tmp/run/$name") bytes)"
  else
    fail "--record=$name in the root: status $status ($(cat "$work/record.out"))"
  fi
done

# Without their recommended libraries the window and the converter say so.
status=0
err=$(in_root "$root" env -C /tmp/run DISPLAY=:99 vague --display=window sample.pcx 2>&1) || status=$?
[ "$status" = 69 ] && grep -q "window module needs a library that is not installed" <<<"$err" &&
  pass "without SDL2 the window says so (69)" || fail "--display=window without SDL2: $status, $err"
status=0
err=$(in_root "$root" env -C /tmp/run vague --convert=photo.pcx sample.pcx 2>&1) || status=$?
[ "$status" = 69 ] && grep -q "converter module needs a library that is not installed" <<<"$err" &&
  pass "without libvips the converter says so (69)" || fail "--convert without libvips: $status, $err"
in_root "$root" apt-get purge -y -qq vague >"$work/purge.log" 2>&1 || fail "apt-get purge vague (minimal)"
unmount_all

# ---- A plain install (with Recommends), on a desktop's tools.
new_root full
root=$made_root
in_root "$root" apt-get update -qq >"$work/update.log" 2>&1 || fail "apt-get update in the second root"
in_root "$root" apt-get install -y -qq --no-install-recommends desktop-file-utils appstream xdg-utils \
  >"$work/tools.log" 2>&1 || { tail -n 5 "$work/tools.log" >&2; fail "installing the desktop's tools"; }
before=$(count_packages "$root")
cp "$deb" "$root/tmp/"
start=$(now_ms)
if in_root "$root" apt-get install -y -qq "/tmp/$(basename "$deb")" >"$work/install-full.log" 2>&1; then
  pass "apt-get install of the package with its recommendations"
else
  tail -n 20 "$work/install-full.log" >&2
  fail "apt-get install of the package with its recommendations"
  exit 1
fi
echo "deb-test: with its recommendations it brought $(($(count_packages "$root") - before)) packages in $(seconds_since "$start")s"
mkdir -p "$root/tmp/run"
cp examples/sample.pcx "$root/tmp/run/"
out=$(in_root "$root" desktop-file-validate /usr/share/applications/vague.desktop 2>&1) &&
  [ -z "$out" ] && pass "desktop-file-validate vague.desktop" || fail "desktop-file-validate: $out"
out=$(in_root "$root" appstreamcli validate --no-net /usr/share/metainfo/invalid.vague.vague.metainfo.xml 2>&1) &&
  pass "appstreamcli validate --no-net" || fail "appstreamcli validate: $out"
got=$(in_root "$root" env XDG_DATA_DIRS=/usr/share xdg-mime query default image/x-pcx 2>&1 || true)
[ "$got" = vague.desktop ] && pass "xdg-mime: vague.desktop opens image/x-pcx" ||
  fail "xdg-mime query default image/x-pcx: '$got'"

# The converter, its module found in the root: a small PPM made here, its
# output the same bytes as the build's program makes of it.
printf 'P6\n4 3\n255\n' >"$work/ref/photo.ppm"
for i in $(seq 12); do printf "\\$(printf %03o $((i * 20)))\\$(printf %03o $((250 - i * 20)))\\100"; done \
  >>"$work/ref/photo.ppm"
cp "$work/ref/photo.ppm" "$root/tmp/run/"
"$build/vague" --convert="$work/ref/photo.pcx" "$work/ref/photo.ppm"
status=0
in_root "$root" env -C /tmp/run vague --convert=photo.pcx photo.ppm || status=$?
[ "$status" = 0 ] && cmp -s "$work/ref/photo.pcx" "$root/tmp/run/photo.pcx" &&
  pass "--convert in the root gives the build's picture" ||
  fail "--convert in the root: status $status"

# The window: an Xvfb outside, its socket (only it) bound into the root.
Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || skip "Xvfb did not start"
display=:$number
mkdir -p "$root/tmp/.X11-unix"
touch "$root/tmp/.X11-unix/X$number"
mount --bind "/tmp/.X11-unix/X$number" "$root/tmp/.X11-unix/X$number" &&
  mounts+=("$root/tmp/.X11-unix/X$number")
in_root "$root" env -C /tmp/run DISPLAY="$display" HOME=/tmp/run \
  vague --display=window sample.pcx >"$work/window.out" 2>"$work/window.err" &
vague_pid=$!
window=
for _ in $(seq 100); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^vague' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$vague_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$window" ]; then
  pass "--display=window in the root opens its window"
  DISPLAY=$display xdotool windowfocus --sync "$window" key --delay 50 space Escape
else
  fail "--display=window in the root: no window ($(cat "$work/window.err"))"
  kill "$vague_pid" 2>/dev/null || true
fi
status=0
wait "$vague_pid" || status=$?
[ "$status" = 0 ] && pass "the window run ends with 0 after Esc" ||
  fail "the window run: status $status ($(cat "$work/window.err"))"

# Removed and purged: none of its files remain.
in_root "$root" apt-get purge -y -qq vague >"$work/purge.log" 2>&1 ||
  { tail -n 5 "$work/purge.log" >&2; fail "apt-get purge vague"; }
left=()
for f in $files /usr/lib/"$multiarch"/vague /usr/share/vague /usr/share/doc/vague \
  /var/lib/dpkg/info/vague.list; do
  [ -e "$root/${f#./}" ] && left+=("$f")
done
[ ${#left[@]} -eq 0 ] && pass "purged: nothing of the package is left" ||
  fail "left after purge: ${left[*]}"
in_root "$root" dpkg-query -W vague >/dev/null 2>&1 && fail "dpkg still knows vague" ||
  pass "dpkg no longer knows vague"

# ---- What make run and make test install on a fresh root.
if [ "${VAGUE_DEB_MEASURE:-0}" = 1 ]; then
  for list in run test; do
    new_root "measure-$list"
    r=$made_root
    in_root "$r" apt-get update -qq >/dev/null 2>&1
    mapfile -t packages < <(bash scripts/install-deps --print "$list")
    n0=$(count_packages "$r")
    start=$(now_ms)
    in_root "$r" apt-get install -y -qq --no-install-recommends "${packages[@]}" \
      >"$work/measure-$list.log" 2>&1 || { tail -n 5 "$work/measure-$list.log" >&2; fail "install of the $list list"; }
    seconds=$(seconds_since "$start")
    echo "deb-test: make $list's list (${#packages[@]} named) installs $(($(count_packages "$r") - n0)) packages in ${seconds}s"
    unmount_all
    rm -rf --one-file-system "$r"
  done
fi

if [ "$failures" -gt 0 ]; then
  echo "deb-test: $failures check(s) failed" >&2
  exit 1
fi
echo "deb-test: all passed"

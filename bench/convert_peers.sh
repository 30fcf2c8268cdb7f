#!/usr/bin/env bash
# The converter beside the recipes users run today, on real photos: the
# wallpapers of Debian's gnome-backgrounds and desktop-base packages,
# fetched now with apt-get download and unpacked with dpkg -x into a
# temporary folder (nothing of them is kept), every raster picture of at
# least 1200 pixels across, cut to its centred 4:3 part, which every method
# reads: a lossless PNG, or with jpg a JPEG of quality 92 as cameras and
# phones write them (the decoders that shrink while decoding then can).
#
#   bench/convert_peers.sh [BUILD_DIR [png|jpg]]   (default: build png)
#
# Methods, each from the same 4:3 PNG to a 320x200 picture:
#   vague       vague --convert=OUT.pcx (its defaults)
#   page        the page's converter, natively (bench_page_convert: no
#               libvips, no libimagequant)
#   imagemagick the README's recipe: convert -resize '320x200!' -colors 256
#   netpbm      the README's recipe: anytopnm | pamscale | pnmquant | ppmtopcx
#   pngquant    ImageMagick's Lanczos resize on linear light, then
#               pngquant --posterize 2 (6-bit palette, dithering)
#   thumbnail   vips thumbnail (shrinks while decoding, then resizes),
#               then pngquant --posterize 2
# Quality (bench_convert_quality) against the photo resized to 320x200 with
# Lanczos on linear light by ImageMagick: the PSNR after a 1-pixel Gaussian
# blur on linear light (higher is better) and the mean CIEDE2000 (lower is
# better), each picture's colours as the DAC shows them (v >> 2). Time:
# the wall clock of one whole run (process start, decoding, writing), the
# best of 3, in milliseconds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
format=${2:-png}
case $format in png | jpg) ;; *)
  echo "convert_peers: the format is png or jpg, not $format" >&2
  exit 1
  ;;
esac
vague=$build/vague
meter=$build/bench/bench_convert_quality
page=$build/bench/bench_page_convert
for tool in "$vague" "$meter" "$page"; do
  if [ ! -x "$tool" ]; then
    echo "convert_peers: $tool is missing: build with benchmarks first" >&2
    exit 1
  fi
done
for tool in convert anytopnm pamscale pnmquant ppmtopcx pngquant vips apt-get dpkg; do
  if ! command -v "$tool" >/dev/null; then
    echo "convert_peers: $tool is missing (scripts/install-bench-deps)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && apt-get download gnome-backgrounds desktop-base >/dev/null 2>&1) || {
  echo "convert_peers: apt-get download of the wallpaper packages failed" >&2
  exit 1
}
for deb in "$work"/*.deb; do dpkg -x "$deb" "$work/root"; done

save=
[ "$format" = jpg ] && save='[Q=92]'
# The photos: raster pictures of 1200 pixels across or more, in path order.
mkdir -p "$work/crops"
n=0
while IFS= read -r photo; do
  size=$(vipsheader -f width "$photo" 2>/dev/null) || continue
  height=$(vipsheader -f height "$photo")
  [ "$size" -ge 1200 ] || continue
  n=$((n + 1))
  name=$(printf '%02d-%s' "$n" "$(basename "$(dirname "$photo")")-$(basename "${photo%.*}")")
  # The centred 4:3 part, alpha flattened.
  if [ $((size * 3)) -gt $((height * 4)) ]; then
    w=$((height * 4 / 3)) h=$height
  else
    w=$size h=$((size * 3 / 4))
  fi
  vips crop "$photo" "$work/crop.v" $(((size - w) / 2)) $(((height - h) / 2)) "$w" "$h"
  case $(vipsheader -f bands "$work/crop.v") in
    2 | 4) vips flatten "$work/crop.v" "$work/crops/$name.$format$save" ;;
    *) vips copy "$work/crop.v" "$work/crops/$name.$format$save" ;;
  esac
done < <(find "$work/root" -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' \
  -o -iname '*.webp' \) | sort)
echo "convert_peers: $n photos"

# best_ms COMMAND...: the best wall clock of 3 runs, in milliseconds.
best_ms() {
  local best=
  for _ in 1 2 3; do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

run_vague() { "$vague" --convert="$2" "$1"; }
run_page() { "$page" "$1" "$2"; }
run_imagemagick() { convert "$1" -resize '320x200!' -colors 256 -type Palette "pcx:$2"; }
run_netpbm() { anytopnm "$1" | pamscale -width 320 -height 200 | pnmquant 256 | ppmtopcx -8bit >"$2"; }
run_pngquant() {
  convert "$1" -colorspace RGB -filter Lanczos -resize '320x200!' -colorspace sRGB "$2.in.png" &&
    pngquant --posterize 2 --force --output "$2" 256 "$2.in.png"
}
run_thumbnail() {
  vips thumbnail "$1" "$2.in.png" 320 --height 200 --size force &&
    pngquant --posterize 2 --force --output "$2" 256 "$2.in.png"
}
methods=(vague page imagemagick netpbm pngquant thumbnail)
ext() { case $1 in pngquant | thumbnail) echo png ;; *) echo pcx ;; esac; }

printf '%-26s %10s' photo size
for m in "${methods[@]}"; do printf ' %22s' "$m dB/dE/ms"; done
echo
declare -A sum_psnr sum_de sum_ms
for m in "${methods[@]}"; do sum_psnr[$m]=0 sum_de[$m]=0; done
big_count=0
declare -A big_ms
for m in "${methods[@]}"; do big_ms[$m]=0; done
for crop in "$work"/crops/*."$format"; do
  name=$(basename "$crop" ."$format")
  size="$(vipsheader -f width "$crop")x$(vipsheader -f height "$crop")"
  convert "$crop" -colorspace RGB -filter Lanczos -resize '320x200!' -colorspace sRGB -depth 16 \
    "$work/ref.png"
  printf '%-26s %10s' "${name:0:26}" "$size"
  for m in "${methods[@]}"; do
    out="$work/out.$(ext "$m")"
    ms=$(best_ms "run_$m" "$crop" "$out")
    read -r psnr de < <("$meter" "$work/ref.png" "$out")
    printf ' %8s %6s %6s' "$psnr" "$de" "$ms"
    sum_psnr[$m]=$(echo "${sum_psnr[$m]} + $psnr" | bc -l)
    sum_de[$m]=$(echo "${sum_de[$m]} + $de" | bc -l)
    if [ "${size%x*}" -ge 3000 ]; then big_ms[$m]=$((big_ms[$m] + ms)); fi
  done
  [ "${size%x*}" -ge 3000 ] && big_count=$((big_count + 1))
  echo
done
printf '%-37s' "mean over $n photos"
for m in "${methods[@]}"; do
  printf ' %8.2f %6.3f %6s' "$(echo "${sum_psnr[$m]} / $n" | bc -l)" \
    "$(echo "${sum_de[$m]} / $n" | bc -l)" \
    "$([ "$big_count" -gt 0 ] && echo $((big_ms[$m] / big_count)) || echo -)"
done
echo
echo "(last column of the mean: the mean time on the $big_count photos of 3000 pixels or more)"

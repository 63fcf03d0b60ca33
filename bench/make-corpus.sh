#!/usr/bin/env bash
# Makes the benchmark corpus from photographs that Debian ships (lomiri-wallpapers,
# mate-backgrounds, plasma-workspace-wallpapers): the first few as they are, the rest enlarged
# to 24 megapixels (6000x4000), and a second variant of the whole set with camera-like grain.
# The same packages give the same corpus; nothing is downloaded.
#
# usage: bench/make-corpus.sh [folder] [pictures]     default: build/bench-corpus 64
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/bench-corpus}
count=${2:-64}
./tools/install-deps.sh --bench

mkdir -p "$out/plain" "$out/grain"
mapfile -t photos < <(find /usr/share/backgrounds /usr/share/wallpapers -iname '*.jpg' -size +300k \
                        -not -path '*/images_dark/*' 2>/dev/null | LC_ALL=C sort)
[ ${#photos[@]} -gt 0 ] || { echo "no photographs found" >&2; exit 1; }

asis=7
for ((i = 0; i < count; i++)); do
  src=${photos[$((i % ${#photos[@]}))]}
  name=$(printf 'photo%02d.jpg' "$i")
  plain="$out/plain/$name"
  if [ ! -s "$plain" ]; then
    if [ "$i" -lt "$asis" ]; then
      cp "$src" "$plain"
    else
      # Enlarged to fill 6000x4000 (portraits 4000x6000), cropped to it, saved as a camera would.
      w=$(identify -format '%w' "$src"); h=$(identify -format '%h' "$src")
      if [ "$w" -ge "$h" ]; then geo=6000x4000; else geo=4000x6000; fi
      convert "$src" -resize "${geo}^" -gravity center -extent "$geo" -quality 92 -sampling-factor 2x2 "$plain"
    fi
  fi
  grain="$out/grain/$name"
  if [ ! -s "$grain" ]; then
    convert "$plain" -seed "$i" -attenuate 0.6 +noise Gaussian -quality 92 -sampling-factor 2x2 "$grain"
  fi
done
for variant in plain grain; do
  bytes=$(du -cb "$out/$variant"/*.jpg | tail -1 | cut -f1)
  pixels=$(identify -format '%[fx:w*h]\n' "$out/$variant"/*.jpg | awk '{s+=$1} END {print s}')
  awk -v b="$bytes" -v p="$pixels" -v v="$variant" 'BEGIN { printf "%s: %.2f bits per pixel\n", v, b * 8 / p }'
done
echo "corpus: $out/plain and $out/grain ($count pictures each)"

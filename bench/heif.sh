#!/usr/bin/env bash
# HEIC photos through a run against libheif's own decoder on the same files: a folder of
# phone-sized HEIC pictures (4032 x 3024, made from the photographs Debian ships with
# libheif's heif-enc), decoded by heif-convert into a JPEG each (decode and one full-size
# encode) and built into a gallery by fotolist-build (decode, the large copy and the
# thumbnail scaled and encoded), on one core and on all of them. Prints seconds and pictures
# a second for each.
#
# usage: bench/heif.sh [build folder] [pictures]     default: build 30
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-30}
./tools/install-deps.sh --bench
builder=$build/bin/fotolist-build
[ -x "$builder" ] || { echo "no $builder: build first" >&2; exit 1; }

out=$build/bench-heif
mkdir -p "$out/photos"
mapfile -t photos < <(find /usr/share/backgrounds /usr/share/wallpapers -iname '*.jpg' -size +300k \
                        -not -path '*/images_dark/*' 2>/dev/null | LC_ALL=C sort)
[ ${#photos[@]} -gt 0 ] || { echo "no photographs found" >&2; exit 1; }
for ((i = 0; i < count; i++)); do
  heic=$(printf '%s/photos/IMG_%04d.heic' "$out" "$i")
  [ -s "$heic" ] && continue
  convert "${photos[$((i % ${#photos[@]}))]}" -resize '4032x3024^' -gravity center \
    -extent 4032x3024 -quality 95 "$out/source.jpg"
  heif-enc -q 80 -o "$heic" "$out/source.jpg" >/dev/null
done
rm -f "$out/source.jpg"
rm -rf "$out/photos/gallery" "$out/photos/templates" "$out/photos/gallery.kpg"
"$builder" --new-project "$out/photos" >/dev/null

cores=$(nproc)
TIMEFORMAT=%R
measure() { # label, command...
  local label=$1 seconds
  shift
  seconds=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  printf '%-44s %7.2f s  %6.1f pictures/s\n' "$label" "$seconds" \
    "$(echo "$count / $seconds" | bc -l)"
}
decode_all() { # processes
  find "$out/photos" -maxdepth 1 -name '*.heic' -print0 | LC_ALL=C sort -z |
    xargs -0 -P "$1" -n 1 sh -c 'heif-convert -q 90 "$1" "$0/$(basename "$1").jpg"' "$out/decoded"
}
mkdir -p "$out/decoded"
echo "$count HEIC pictures of 4032 x 3024"
measure "heif-convert, one core" taskset -c 0 bash -c "$(declare -f decode_all); out=$out; decode_all 1"
measure "fotolist-build --jobs 1, one core" taskset -c 0 "$builder" --quiet --no-save --jobs 1 "$out/photos/gallery.kpg"
measure "heif-convert, $cores processes" bash -c "$(declare -f decode_all); out=$out; decode_all $cores"
measure "fotolist-build --jobs $cores" "$builder" --quiet --no-save --jobs "$cores" "$out/photos/gallery.kpg"

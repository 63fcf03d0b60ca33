#!/usr/bin/env bash
# Builds the same gallery pictures (a 1024-pixel copy and a 160-pixel thumbnail per picture,
# quality 90) from one folder of photographs with fotolist-build and with the tools users
# would otherwise pick: vipsthumbnail (libvips), ImageMagick and GraphicsMagick, each on all
# cores with xargs -P and on one core. Also measures the machine's limit (bench_limit: one
# decode at the chosen DCT scale and the two encodes per picture). Prints wall time,
# pictures per second and peak memory for each, and our ratio to each.
#
# usage: bench/peers.sh [build-folder] [corpus-folder]
#   default build-folder: build; default corpus: the plain and the grain variants made by
#   bench/make-corpus.sh in <build>/bench-corpus (made when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-}
./tools/install-deps.sh --bench
if [ -z "$corpus" ]; then
  [ -d "$build/bench-corpus/plain" ] || bench/make-corpus.sh "$build/bench-corpus"
  variants=("$build/bench-corpus/plain" "$build/bench-corpus/grain")
else
  variants=("$corpus")
fi
builder=$(realpath "$build/bin/fotolist-build")
limit=$(realpath "$build/bin/bench_limit")
[ -x "$builder" ] && [ -x "$limit" ] || { echo "build $build first" >&2; exit 1; }
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One process per picture for the peers, so their own threads would only fight xargs.
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1

# Runs "$@" and prints "seconds peak-KiB" (peak of the largest single process).
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

project() { # folder output -> .kpg with one theme of all pictures, 1024 copies, 160 thumbnails
  local kpg=$work/bench.kpg i=0
  {
    printf '[Project]\r\nlvBackCount=0\r\nProjectPath=%s\r\nThemeCount=1\r\n' "$2"
    printf '[Theme0]\r\nThemePath=g\r\nPicResize=0\r\nPicCount=%s\r\n' "$(ls "$1"/*.jpg | wc -l)"
    for f in "$1"/*.jpg; do
      printf '[Theme0_Pic%d]\r\nPicPath=%s\r\nPicResize=2\r\nPicExecuted=0\r\n' "$i" "$(realpath "$f")"
      i=$((i + 1))
    done
  } > "$kpg"
  echo "$kpg"
}

peer_vips() { # in outdir
  vipsthumbnail "$1" -s 1024 -o "$2/%s.jpg[Q=90,strip]" && vipsthumbnail "$1" -s 160 -o "$2/tn_%s.jpg[Q=90,strip]"
}
peer_im() {
  local b; b=$(basename "$1")
  convert -define jpeg:size=2048x2048 "$1" -resize 1024x1024 -quality 90 -strip -write "$2/$b" -resize 160x160 "$2/tn_$b"
}
peer_gm() {
  local b; b=$(basename "$1")
  gm convert -size 2048x2048 "$1" -resize 1024x1024 -quality 90 +profile '*' -write "$2/$b" -resize 160x160 "$2/tn_$b"
}
export -f peer_vips peer_im peer_gm

for folder in "${variants[@]}"; do
  folder=$(realpath "$folder")
  n=$(ls "$folder"/*.jpg | wc -l)
  mp=$(identify -format '%[fx:w*h]\n' "$folder"/*.jpg 2>/dev/null | awk '{s+=$1} END {printf "%.1f", s/NR/1e6}')
  bpp=$(( $(du -cb "$folder"/*.jpg | tail -1 | cut -f1) * 8 * 100 / $(identify -format '%[fx:w*h]\n' "$folder"/*.jpg | awk '{s+=$1} END {print s}') ))
  echo
  echo "== $folder: $n pictures, $mp megapixels on average, $((bpp / 100)).$((bpp % 100)) bits per pixel; $cores cores"
  printf '%-34s %8s %10s %10s %8s\n' tool seconds pictures/s 'peak MiB' 'ours is'
  declare -A secs=()
  for jobs in "$cores" 1; do
    for tool in fotolist limit vipsthumbnail imagemagick graphicsmagick; do
      out=$work/out-$tool; rm -rf "$out"; mkdir -p "$out"
      case $tool in
        fotolist) r=$(measure "$builder" --pictures-only --no-save --quiet --jobs "$jobs" "$(project "$folder" "$out")") ;;
        limit) r=$(measure "$limit" "$jobs" "$folder"/*.jpg) ;;
        vipsthumbnail) r=$(measure bash -c "ls '$folder'/*.jpg | xargs -P $jobs -I{} bash -c 'peer_vips \"{}\" $out'") ;;
        imagemagick) r=$(measure bash -c "ls '$folder'/*.jpg | xargs -P $jobs -I{} bash -c 'peer_im \"{}\" $out'") ;;
        graphicsmagick) r=$(measure bash -c "ls '$folder'/*.jpg | xargs -P $jobs -I{} bash -c 'peer_gm \"{}\" $out'") ;;
      esac
      s=${r% *}; kib=${r#* }
      secs[$tool]=$s
      ratio=$(awk -v a="${secs[fotolist]}" -v b="$s" 'BEGIN { printf "%.2fx", b / a }')
      [ "$tool" = fotolist ] && ratio=-
      [ "$tool" = limit ] && ratio=$(awk -v a="${secs[fotolist]}" -v b="$s" 'BEGIN { printf "%.2fx the limit", a / b }')
      printf '%-34s %8.2f %10.1f %10.0f %8s\n' "$tool ($jobs job$([ "$jobs" = 1 ] || echo s))" "$s" \
        "$(awk -v n="$n" -v s="$s" 'BEGIN { print n / s }')" "$((kib / 1024))" "$ratio"
    done
  done
done
# Peak memory against the length of a run: the same photographs over and over (links with their
# own names) in runs of 64, 640 and 1,280 pictures on all cores. It should stay flat.
rss_folder=$(realpath "${variants[0]}")
echo
echo "== peak memory of fotolist-build on $cores cores, by pictures in the run ($rss_folder)"
mapfile -t photos < <(ls "$rss_folder"/*.jpg)
for n in 64 640 1280; do
  links=$(realpath "$build")/rss-links-$n; mkdir -p "$links" # hard links: project() resolves symbolic ones
  for ((i = 0; i < n; i++)); do ln -f "${photos[$((i % ${#photos[@]}))]}" "$links/$(printf 'p%04d.jpg' "$i")"; done
  kpg=$(project "$links" "$work/out-rss")
  # Which pictures happen to be decoded at once varies from run to run, most in a short run
  # (64 pictures: 200 to 310 MiB on 15 cores): the median of five, and the lowest and highest.
  runs=()
  for k in 1 2 3 4 5; do
    out=$work/out-rss; rm -rf "$out"; mkdir -p "$out"
    runs+=("$(measure "$builder" --pictures-only --no-save --quiet "$kpg")")
  done
  sorted=$(printf '%s\n' "${runs[@]}" | sort -n -k2)
  r=$(sed -n 3p <<<"$sorted")
  low=$(sed -n 1p <<<"$sorted"); high=$(sed -n 5p <<<"$sorted")
  printf '%6d pictures %8.2f s %10.0f peak MiB (median of 5; %d to %d)\n' "$n" "${r% *}" "$(( ${r#* } / 1024 ))" \
    "$(( ${low#* } / 1024 ))" "$(( ${high#* } / 1024 ))"
done

echo
echo "'ours is': how many times faster fotolist-build is than the tool; for the limit, how many"
echo "times the limit's time fotolist-build takes (1.00x would be the limit itself)."

#!/usr/bin/env bash
# Every speed and memory target of the builder, measured from outside and printed each with
# "met" or "not met":
#   themes   100,000 themes of one picture: whole run under 10 s, at most 20 system calls a
#            theme (strace -f -c: every thread's calls, the process's start included)
#   sort     --sort-by name over one theme of 160,000 pictures: within 1.2x of the run without
#   rerun    a re-run over an unchanged project of 640 pictures rewrites no page
#   peers    the corpus at 24, 64 and 640 pictures, one core and every core, against
#            GraphicsMagick and vipsthumbnail in turn (A B A B ...: the median of the ratios
#            of each pair, so a change in the machine's load hits both sides); one core at most
#            0.5 of GraphicsMagick's time at 24 and 64, every core at least 2x as fast as it at
#            64 and 640; the copies of --jobs 1 and of every core the same to the byte
#   formats  HEIC, PNG and WebP on every core within 1.1x of their decoders alone (bench_formats)
#   memory   peak memory flat in the length of a run: 1,280 pictures within 1.1x of 64
#   shrink   copies from the reduced decode at least 46.6 dB from the full decode's, worst case
# The memory cases under prlimit are bench_memory's.
#
# usage: bench/targets.sh [build-folder] [measure ...]   default: build, every measure above
# Other programs on the machine slow both sides of a pair alike, not the figures of one side
# alone: read the ratios, and the times as this run's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
only=("$@")
./tools/install-deps.sh --bench
builder=$build/bin/fotolist-build
[ -x "$builder" ] || { echo "build $build first" >&2; exit 1; }
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1

want() { [ ${#only[@]} -eq 0 ] || [[ " ${only[*]} " == *" $1 "* ]]; }

# verdict TARGET VALUE OP BOUND: one line, "met" when VALUE OP BOUND holds (OP: <= or >=).
verdict() {
  awk -v t="$1" -v v="$2" -v op="$3" -v b="$4" 'BEGIN {
    ok = (op == "<=") ? (v <= b) : (v >= b)
    printf "%-64s %10.3f %s %-8g %s\n", t, v, op, b, ok ? "met" : "NOT MET" }'
}

# Wall seconds of one run of "$@" (its output thrown away).
seconds() {
  /usr/bin/time -f '%e' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# A project of one theme of the pictures in a folder (1024 copies, 160 thumbnails).
project() { # folder output -> .kpg
  local kpg=$work/bench-$RANDOM.kpg
  find "$1" -maxdepth 1 -name '*.jpg' | LC_ALL=C sort | awk -v out="$2" '
    { pics[n++] = $0 }
    END {
      printf "[Project]\r\nlvBackCount=0\r\nProjectPath=%s\r\nThemeCount=1\r\n", out
      printf "[Theme0]\r\nThemePath=g\r\nPicResize=0\r\nPicCount=%d\r\n", n
      for (i = 0; i < n; i++)
        printf "[Theme0_Pic%d]\r\nPicPath=%s\r\nPicResize=2\r\nPicExecuted=0\r\n", i, pics[i]
    }' > "$kpg"
  echo "$kpg"
}

# The first n pictures of the corpus, repeated past its end (hard links of their own names).
corpus_of() { # n -> folder
  local dir=$work/corpus-$1
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    mapfile -t photos < <(find "$grain" -maxdepth 1 -name '*.jpg' | LC_ALL=C sort)
    for ((i = 0; i < $1; i++)); do
      ln "${photos[$((i % ${#photos[@]}))]}" "$dir/$(printf 'p%04d.jpg' "$i")"
    done
  fi
  echo "$dir"
}

if want themes; then
  echo "== 100,000 themes of one picture each, a theme page each, the list page"
  dir=$work/themes
  mkdir -p "$dir"
  printf '~InsertTable~\n~InsertNavigator~\n' > "$dir/theme.htm"
  printf '<a href="~InsertPathTheme~">~InsertListThemeCaption~</a>\n' > "$dir/index.htm"
  convert -size 8x6 xc:'#646464' -quality 90 "$dir/p.jpg"
  awk -v d="$dir" 'BEGIN {
    n = 100000
    printf "[Project]\r\nlvBackCount=0\r\nProjectCaption=x\r\nProjectPath=%s/out\r\n", d
    printf "HTMLProject=%s/index.htm\r\nThemeCount=%d\r\n", d, n
    for (t = 0; t < n; t++) {
      printf "[Theme%d]\r\nThemeCaption=T%d\r\nThemePath=t%d\r\nHTMLTheme=%s/theme.htm\r\n", t, t, t, d
      printf "PicResize=0\r\nColsRows=0\r\nTarget=0\r\nPicCount=1\r\n"
      printf "[Theme%d_Pic0]\r\nPicPath=%s/p.jpg\r\nPicResize=0\r\nPicExecuted=0\r\n", t, d
    }
  }' > "$dir/themes.kpg"
  runs=()
  for k in 1 2 3; do
    rm -rf "$dir/out"
    runs+=("$(seconds "$builder" --no-save --quiet "$dir/themes.kpg")")
  done
  verdict "100,000 themes: whole run, s (median of 3)" "$(printf '%s\n' "${runs[@]}" | median)" "<=" 10
  rm -rf "$dir/out"
  strace -f -c -o "$dir/strace" "$builder" --no-save --quiet "$dir/themes.kpg" >/dev/null 2>&1
  calls=$(awk '$NF == "total" { print $4 }' "$dir/strace")
  verdict "100,000 themes: system calls per theme (strace -f -c)" "$(awk -v c="$calls" 'BEGIN { print c / 100000 }')" "<=" 20
  sort -k4 -n -r "$dir/strace" | awk 'NF >= 5 && $NF != "total" && $NF != "syscall" { printf "    %-12s %6.2f a theme\n", $NF, $4 / 100000 }' | head -10
  rm -rf "$dir"
fi

if want sort; then
  echo "== --sort-by name over one theme of 160,000 pictures (names in reverse order)"
  dir=$work/sort
  mkdir -p "$dir/pics"
  convert -size 8x6 xc:'#646464' -quality 90 "$dir/p.jpg"
  # Files of their own: a file system allows only so many hard links to one.
  perl -e 'open(my $in, "<:raw", $ARGV[0]) or die; local $/; my $b = <$in>;
    for (0 .. 159999) { open(my $out, ">:raw", sprintf("%s/p%06d.jpg", $ARGV[1], $_)) or die; print $out $b; close($out) or die }' \
    "$dir/p.jpg" "$dir/pics"
  printf '~InsertTable~\n' > "$dir/theme.htm"
  awk -v d="$dir" 'BEGIN {
    n = 160000
    printf "[Project]\r\nlvBackCount=0\r\nProjectPath=%s/out\r\nThemeCount=1\r\n", d
    printf "[Theme0]\r\nThemePath=t\r\nHTMLTheme=%s/theme.htm\r\nPicResize=0\r\nColsRows=0\r\nPicCount=%d\r\n", d, n
    for (i = 0; i < n; i++)
      printf "[Theme0_Pic%d]\r\nPicPath=%s/pics/p%06d.jpg\r\nPicResize=0\r\nPicExecuted=0\r\n", i, d, n - 1 - i
  }' > "$dir/sort.kpg"
  ratios=()
  for k in 1 2 3; do
    rm -rf "$dir/out"; plain=$(seconds "$builder" --no-save --quiet "$dir/sort.kpg")
    rm -rf "$dir/out"; sorted=$(seconds "$builder" --no-save --quiet --sort-by name "$dir/sort.kpg")
    ratios+=("$(awk -v a="$sorted" -v b="$plain" 'BEGIN { print a / b }')")
    echo "    pair $k: ${plain} s plain, ${sorted} s sorted"
  done
  verdict "160,000 pictures: sorted run / plain run (median of 3 pairs)" "$(printf '%s\n' "${ratios[@]}" | median)" "<=" 1.2
  rm -rf "$dir"
fi

if want peers || want memory || want rerun; then
  [ -d "$build/bench-corpus/grain" ] || bench/make-corpus.sh "$build/bench-corpus"
  grain=$(realpath "$build/bench-corpus/grain")
fi

if want rerun; then
  echo "== a re-run over an unchanged project of 640 pictures (starter templates)"
  folder=$work/rerun
  mkdir -p "$folder"
  cp -l "$(corpus_of 640)"/*.jpg "$folder/"
  "$builder" --new-project "$folder" >/dev/null
  first=$(seconds "$builder" "$folder/gallery.kpg")
  find "$folder/gallery" -name '*.htm' -printf '%p %T@\n' | sort > "$work/pages-before"
  again=$(seconds "$builder" "$folder/gallery.kpg")
  find "$folder/gallery" -name '*.htm' -printf '%p %T@\n' | sort > "$work/pages-after"
  echo "    first run ${first} s, re-run ${again} s, $(wc -l < "$work/pages-before") pages"
  verdict "re-run: pages written again" "$(comm -13 "$work/pages-before" "$work/pages-after" | wc -l)" "<=" 0
  rm -rf "$folder"
fi

peer_vips() { # picture outdir
  vipsthumbnail "$1" -s 1024 -o "$2/%s.jpg[Q=90,strip]" && vipsthumbnail "$1" -s 160 -o "$2/tn_%s.jpg[Q=90,strip]"
}
peer_gm() {
  local b; b=$(basename "$1")
  gm convert -size 2048x2048 "$1" -resize 1024x1024 -quality 90 +profile '*' -write "$2/$b" -resize 160x160 "$2/tn_$b"
}
export -f peer_vips peer_gm

if want peers; then
  echo "== the corpus (${grain}), ours against GraphicsMagick and vipsthumbnail; $cores cores"
  printf '    %-26s %9s %9s %9s %9s %9s\n' run ours GM vips 'GM/ours' 'vips/ours'
  for n in 24 64 640; do
    folder=$(corpus_of "$n")
    for jobs in 1 "$cores"; do
      pairs=1
      [ "$n" -lt 640 ] && pairs=3
      ours=(); gm=(); vips=(); rgm=(); rvips=()
      for ((k = 0; k < pairs; k++)); do
        out=$work/out-ours; rm -rf "$out"; mkdir -p "$out"
        kpg=$(project "$folder" "$out")
        a=$(seconds "$builder" --pictures-only --no-save --quiet --jobs "$jobs" "$kpg")
        out=$work/out-gm; rm -rf "$out"; mkdir -p "$out"
        b=$(seconds bash -c "find '$folder' -name '*.jpg' | xargs -P $jobs -I{} bash -c 'peer_gm \"{}\" $out'")
        out=$work/out-vips; rm -rf "$out"; mkdir -p "$out"
        c=$(seconds bash -c "find '$folder' -name '*.jpg' | xargs -P $jobs -I{} bash -c 'peer_vips \"{}\" $out'")
        ours+=("$a"); gm+=("$b"); vips+=("$c")
        rgm+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')")
        rvips+=("$(awk -v a="$a" -v c="$c" 'BEGIN { print c / a }')")
      done
      mo=$(printf '%s\n' "${ours[@]}" | median); mg=$(printf '%s\n' "${gm[@]}" | median)
      mv=$(printf '%s\n' "${vips[@]}" | median)
      g=$(printf '%s\n' "${rgm[@]}" | median); v=$(printf '%s\n' "${rvips[@]}" | median)
      printf '    %-26s %9.2f %9.2f %9.2f %9.2f %9.2f\n' "$n pictures, $jobs core(s)" "$mo" "$mg" "$mv" "$g" "$v"
      if [ "$jobs" = 1 ] && [ "$n" -lt 640 ]; then
        results+=("$(verdict "$n pictures, one core: our time / GraphicsMagick's" "$(awk -v g="$g" 'BEGIN { print 1 / g }')" "<=" 0.5)")
      elif [ "$jobs" != 1 ] && [ "$n" -ge 64 ]; then
        results+=("$(verdict "$n pictures, $cores cores: GraphicsMagick's time / ours" "$g" ">=" 2)")
      fi
    done
  done
  # The same gallery pictures on one core and on every core, to the byte.
  folder=$(corpus_of 64)
  for jobs in 1 "$cores"; do
    out=$work/exact-$jobs; rm -rf "$out"; mkdir -p "$out"
    "$builder" --pictures-only --no-save --quiet --jobs "$jobs" "$(project "$folder" "$out")"
  done
  differ=$(diff -rq "$work/exact-1" "$work/exact-$cores" | wc -l || true)
  results+=("$(verdict "64 pictures: files that differ between --jobs 1 and $cores" "$differ" "<=" 0)")
  printf '%s\n' "${results[@]}"
  results=()
fi

if want memory; then
  echo "== peak memory by pictures in the run, $cores cores (median of 3)"
  peaks=()
  for n in 64 1280; do
    folder=$(corpus_of "$n")
    runs=()
    for k in 1 2 3; do
      out=$work/out-rss; rm -rf "$out"; mkdir -p "$out"
      /usr/bin/time -f '%M' -o "$work/time" "$builder" --pictures-only --no-save --quiet "$(project "$folder" "$out")" >/dev/null 2>&1
      runs+=("$(cat "$work/time")")
    done
    peak=$(printf '%s\n' "${runs[@]}" | median)
    peaks+=("$peak")
    printf '    %6d pictures %8.0f MiB\n' "$n" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  done
  verdict "peak memory of 1,280 pictures / of 64" "$(awk -v a="${peaks[1]}" -v b="${peaks[0]}" 'BEGIN { print a / b }')" "<=" 1.1
fi

if want formats; then
  echo "== every core for every format (bench_formats)"
  "$build/bin/bench_formats" 1 > "$work/formats"
  sed -n '/^all /,$p' "$work/formats" | sed 's/^/    /'
  for format in PNG WebP HEIC; do
    awk -F'|' -v f="$format" 'p && $1 ~ "^" f { gsub(/ /, "", $4); print $1 "|" $4 } /^all / { p = 1 }' "$work/formats" |
      while IFS='|' read -r label ratio; do
        verdict "$(echo "$label" | sed 's/ *$//'), every core: run's workers / decoders alone" "$ratio" "<=" 1.1
      done
  done
fi

if want shrink; then
  echo "== copies from the reduced decode against the full decode's (bench_shrink)"
  "$build/bin/bench_shrink" > "$work/shrink" || true
  worst=$(awk '/planar worst:/ { print $3; exit }' "$work/shrink")
  verdict "planar path, worst copy: PSNR dB" "$worst" ">=" 46.6
fi

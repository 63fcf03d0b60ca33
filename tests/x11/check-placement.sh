#!/usr/bin/env bash
# The desktop program under a window manager, as a user meets it (run by with-openbox.sh):
# started three times and moved once, the window comes back where it was left, frame or no
# frame; maximised it comes back maximised, and restored it goes back to its place; its
# title is exactly the program's own, with the project file in brackets when one is open.
# On a bare X server (with-openbox.sh --no-wm) the same without maximising: the window is
# moved by xdotool and closed by its exit button.
set -euo pipefail
program=$1
project=$2 # any project file; it is copied, never written
scratch=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
export TEMP=$scratch # the settings file zezozirev.ini goes there
base="Фотолист v 1.0.7.2"
fail() { echo "FAIL: $*"; exit 1; }

wm=
wmctrl -m >/dev/null 2>&1 && wm=yes

# The top-level windows on the screen: id and title, one a line.
windows() {
  if [ -n "$wm" ]; then
    wmctrl -l | while read -r id _ _ title; do echo "$id $title"; done
  else
    for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
      echo "$id $(xdotool getwindowname "$id")"
    done
  fi
}
# The window of the given exact title: its id, once it is mapped (and, with a window manager,
# managed).
window_titled() {
  for _ in $(seq 300); do
    while read -r id title; do
      if [ "$title" = "$1" ]; then echo "$id"; return 0; fi
    done < <(windows)
    sleep 0.1
  done
  echo "no window titled '$1'; there are:" >&2
  windows >&2
  echo "the program said:" >&2
  cat "$scratch/out.log" >&2
  return 1
}
move() { # id x y width height
  if [ -n "$wm" ]; then
    wmctrl -i -r "$1" -e "0,$2,$3,$4,$5"
  else
    xdotool windowmove "$1" "$2" "$3" windowsize "$1" "$4" "$5"
  fi
}
# The place of a window's own area on the screen: x y width height.
place() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
wait_place() {
  for _ in $(seq 100); do
    [ "$(place "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "$3: the window is at $(place "$1"), expected $2"
}
maximised() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
start() {
  "$program" "$@" >"$scratch/out.log" 2>&1 &
  pid=$!
}
close_window() {
  if [ -n "$wm" ]; then
    wmctrl -i -c "$1"
  else
    # The first button of the tool bar closes the program.
    xdotool mousemove --window "$1" 20 20 click 1
  fi
}
stop() {
  close_window "$1"
  for i in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || fail "the program ended with $?: $(cat "$scratch/out.log")"; return 0; }
    # On a busy machine a click can come before the window takes input: asked again every
    # few seconds (a window already closing has nothing left to click).
    if [ $((i % 40)) -eq 0 ]; then close_window "$1" 2>/dev/null || true; fi
    sleep 0.1
  done
  fail "the program did not end when its window was closed"
}

# First start: the designed place; moved once, closed.
start
id=$(window_titled "$base")
wait_place "$id" "229 102 743 582" "first start"
move "$id" 300 220 800 600
wait_place "$id" "300 220 800 600" "moving"
stop "$id"
# Two more starts: the same place each time.
for run in 2 3; do
  start
  id=$(window_titled "$base")
  wait_place "$id" "300 220 800 600" "start $run"
  stop "$id"
done
echo "placement kept over three starts: $(grep -E '^(Left|Top|Width|Height)=' "$scratch/zezozirev.ini" | tr '\r\n' '  ')"

# A place kept from a larger screen: the window comes up wholly on this one (1280 x 1024),
# its frame and close box included.
cp "$scratch/zezozirev.ini" "$scratch/kept.ini"
sed -i -e 's/^Left=.*/Left=900\r/' -e 's/^Top=.*/Top=600\r/' -e 's/^Width=.*/Width=1100\r/' \
  -e 's/^Height=.*/Height=750\r/' "$scratch/zezozirev.ini"
start
id=$(window_titled "$base")
inside=
for _ in $(seq 100); do
  read -r x y w h < <(place "$id")
  left=0 right=0 top=0 bottom=0
  if [ -n "$wm" ]; then
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
    [ -n "$extents" ] && IFS=, read -r left right top bottom <<<"$extents"
  fi
  if [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le 1280 ] \
    && [ $((y + h + bottom)) -le 1024 ]; then
    inside=yes
    break
  fi
  sleep 0.1
done
[ -n "$inside" ] || fail "a place from a larger screen: the window is at $x $y $w $h (frame $left $right $top $bottom), partly off the screen"
stop "$id"
cp "$scratch/kept.ini" "$scratch/zezozirev.ini"
echo "a place from a larger screen fitted: $x $y $w $h"

# Maximised, closed, started: maximised again, and restored, back at its place.
if [ -n "$wm" ]; then
  start
  id=$(window_titled "$base")
  wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
  for _ in $(seq 100); do maximised "$id" && break; sleep 0.1; done
  maximised "$id" || fail "the window manager did not maximise the window"
  stop "$id"
  start
  id=$(window_titled "$base")
  for _ in $(seq 100); do maximised "$id" && break; sleep 0.1; done
  maximised "$id" || fail "the window did not come back maximised"
  wmctrl -i -r "$id" -b remove,maximized_vert,maximized_horz
  wait_place "$id" "300 220 800 600" "restored from maximised"
  stop "$id"
  echo "maximised state kept, the place behind it too"
fi

# A project given to the program: its full name in brackets after the title.
cp "$project" "$scratch/Проект.kpg"
start "$scratch/Проект.kpg"
id=$(window_titled "$base [$scratch/Проект.kpg]")
stop "$id"
echo "titles exact: '$base', '$base [$scratch/Проект.kpg]'"

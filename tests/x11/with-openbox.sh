#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a window manager (openbox), as a user's
# desktop has one: the frame, the placement and the titles are the window manager's then.
# With --no-wm first, on the bare X server. Without the tools the test is skipped (exit 77),
# with the reason.
set -uo pipefail
wm=openbox
if [ "${1:-}" = --no-wm ]; then
  wm=
  shift
fi
for tool in Xvfb openbox xdotool wmctrl xwininfo xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (tools/install-deps.sh installs it)"
    exit 77
  fi
done
scratch=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number to the descriptor once it takes
# connections. On a busy machine where other tests start X servers too, a server now and
# then is gone or unreachable by the time its number is read: then another one is started.
start_xvfb() {
  : >"$scratch/display"
  exec 3>"$scratch/display"
  # -noreset: without a window manager the server has no client between two starts of the
  # program, and a server that resets then refuses connections for a moment.
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -s "$scratch/display" ] || return 1
  export DISPLAY=:$(head -1 "$scratch/display")
  for _ in $(seq 100); do
    xprop -root >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
started=
for _ in 1 2 3; do
  if start_xvfb; then
    started=1
    break
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
done
[ -n "$started" ] || { echo "Xvfb did not start:"; cat "$scratch/xvfb.log"; exit 1; }
if [ -n "$wm" ]; then
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.1
  done
  wmctrl -m >/dev/null 2>&1 || { echo "openbox did not start:"; cat "$scratch/openbox.log"; exit 1; }
fi
export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 copies the keyboard's names with strndup from counted buffers that have no
# terminating zero, which AddressSanitizer's strict string checks take for an overflow.
if [[ ${ASAN_OPTIONS:-} == *strict_string_checks=1* ]]; then
  export ASAN_OPTIONS=$ASAN_OPTIONS:strict_string_checks=0
fi
"$@"

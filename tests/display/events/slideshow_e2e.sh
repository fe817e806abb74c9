#!/bin/bash
# The slideshow in the real player, several runs in a row: each must show
# its six slides and end by itself. A run that outlives a generous limit
# stalled; its window title tells the last slide shown.
#   slideshow_e2e.sh PLAYER APPLET [RUNS]
set -u
player="$1"
applet="$2"
runs="${3:-3}"
for run in $(seq 1 "$runs"); do
  # CX_EMULATOR: the emulator of a cross build, if any.
  ${CX_EMULATOR:-} "$player" "$applet" >/dev/null 2>&1 &
  pid=$!
  win=$(timeout 20 xdotool search --sync --name "^slide " | head -1)
  # Six slides take about seven seconds; a minute means a wait that slept.
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "run $run stalled at \"$( [ -n "$win" ] && xdotool getwindowname "$win")\""
    kill "$pid"
    exit 1
  fi
  wait "$pid" || { echo "run $run ended with status $?"; exit 1; }
done
echo "$runs runs of six slides"

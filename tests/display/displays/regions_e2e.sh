#!/bin/bash
# The regions applet in the real player: a borderless window made bigger
# after it opened is dragged by the part of its top strip beyond its old
# width and sized by its new bottom-right corner; after a key press it is
# dragged by the bottom strip the script gave it.
#   regions_e2e.sh PLAYER APPLET
set -u
player="$1"
applet="$2"
# CX_EMULATOR: the emulator of a cross build, if any.
${CX_EMULATOR:-} "$player" "$applet" >/dev/null 2>&1 &
pid=$!
fail() { echo "$1"; kill "$pid" 2>/dev/null; exit 1; }
win=$(timeout 20 xdotool search --sync --name "^regions e2e$" | head -1)
[ -n "$win" ] || fail "no window"
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  geo="$X $Y $WIDTH $HEIGHT"
}
# Polls the geometry until it is "X Y WIDTH HEIGHT", for up to 30 s (a busy
# machine may be slow); the last one seen in $geo.
await_geometry() {
  for _ in $(seq 1 150); do
    geometry
    [ "$geo" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}
# Presses button 1 at window point X Y, moves the pointer by DX DY, lets go.
drag() {
  geometry
  local x=$((X + $1)) y=$((Y + $2))
  xdotool mousemove "$x" "$y"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  xdotool mousemove $((x + $3 / 2)) $((y + $4 / 2))
  sleep 0.3
  xdotool mousemove $((x + $3)) $((y + $4))
  sleep 0.3
  xdotool mouseup 1
}
await_geometry "100 100 400 120" || fail "not resized: $geo"
drag 300 5 40 30
await_geometry "140 130 400 120" || fail "the strip beyond the old width does not drag: $geo"
drag 395 115 50 30
await_geometry "140 130 450 150" || fail "the new corner does not size: $geo"
xdotool key a
timeout 20 xdotool search --sync --name "^regions bottom$" >/dev/null || fail "no key handled"
drag 200 110 -40 -30
await_geometry "100 100 450 150" || fail "the script's bottom strip does not drag: $geo"
xdotool key Escape
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after ESC"
wait "$pid"
status=$?
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
echo ok

#!/bin/bash
# The clicks demo in the real player under the test's X server: a click
# draws a yellow box around the pointer, the corner marker blinks (an
# interval), the cyan mark on the top edge follows the pointer inside the
# window and above it while the window keeps the focus, ESC ends the run
# with status 0.
set -u
player="$1"
applet="$2"
# CX_EMULATOR: the emulator of a cross build, if any.
${CX_EMULATOR:-} "$player" "$applet" >/dev/null 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --name "Calyxtone clicks" | head -1)
[ -n "$win" ] || { echo "no window"; kill "$pid"; exit 1; }
pixel() {
  xwd -id "$win" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmcut "$1" "$2" 1 1 2>/dev/null |
    pnmtoplainpnm 2>/dev/null | tr -s ' \n' '\n' | tail -n 3 | xargs -r printf '%02x%02x%02x\n' 2>/dev/null
}
# Polls pixel X Y until it is COLOUR, for up to 30 s (a busy machine may
# be slow); the last colour seen in $seen.
await_pixel() {
  for _ in $(seq 1 150); do
    seen=$(pixel "$1" "$2")
    [ "$seen" = "$3" ] && return 0
    sleep 0.2
  done
  return 1
}
# The first blink of the marker: the click handler is in place before it.
await_pixel 8 8 ff0000
xdotool mousemove --window "$win" 100 80 click 1
# Pixel (92, 72) is the box's top-left corner.
await_pixel 92 72 ffff00
colour=$seen
# The marker's corner (8, 8) turns red and black by turns every half second.
# Sampled until both colours were seen (a busy machine may be slow).
marks=""
for _ in $(seq 1 100); do
  marks="$marks $(pixel 8 8)"
  case "$marks" in *ff0000*000000*|*000000*ff0000*) break ;; esac
  sleep 0.3
done
# The mark under the pointer in the window, then above the window: the
# pointer moved outside the focused window still reaches the handler.
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 200 100
await_pixel 202 2 00ffff || { echo "no mark under the pointer at x 200: $seen"; kill "$pid"; exit 1; }
xdotool mousemove --window "$win" 350 -20
await_pixel 352 2 00ffff || { echo "no mark above the window at x 350: $seen"; kill "$pid"; exit 1; }
[ "$(pixel 202 2)" = 000000 ] || { echo "the old mark stayed"; kill "$pid"; exit 1; }
xdotool mousemove --window "$win" 10 10 key Escape
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "still running after ESC"; kill "$pid"; exit 1; fi
wait "$pid"
status=$?
[ "$colour" = "ffff00" ] || { echo "pixel $colour, expected ffff00"; exit 1; }
case "$marks" in *ff0000*) ;; *) echo "marker never red:$marks"; exit 1 ;; esac
case "$marks" in *000000*) ;; *) echo "marker never black:$marks"; exit 1 ;; esac
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
echo ok

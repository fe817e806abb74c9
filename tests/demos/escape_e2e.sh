#!/bin/bash
# A demo that runs until ESC (EscapeQuit): its window shows its pictures,
# it is still running then, and ESC ends the run with status 0.
#   escape_e2e.sh PLAYER APPLET TITLE
player="$1" applet="$2" title="$3"
. "$(dirname "$0")/demo_e2e_lib.sh"
start_demo "$applet" "$title" -NOSOUND
# A picture, not a plain window: gradients and images have many colours.
size=$(xwininfo -id "$win" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
await 120 colourful 50 0 0 $size || fail "no picture in the window (colours: $(colours 0 0 $size))"
running || fail "the run ended before ESC"
escape_until_ended 120
expect_status_0 60 ESC
echo ok

#!/bin/bash
# The placement demo: its window moved and made larger, then closed (status
# 0); the next run opens it at that place and size.
#   placement_e2e.sh PLAYER APPLET DEMO_USER
player="$1" applet="$2" user="$3"
. "$(dirname "$0")/demo_e2e_lib.sh"
title="Calyxtone placement"
# The preferences live in the home folder: the test's own.
export HOME="$work"
geometry() { xwininfo -id "$win" 2>/dev/null | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'; }
placed() { [ "$(geometry)" = "$1" ]; }
start_demo "$applet" "$title"
await 120 colourful 2 0 0 400 40 || fail "no text in the window"
xdotool windowmove "$win" 210 170 windowsize "$win" 520 260
await 60 placed "210 170 520 260" || fail "the window did not move: $(geometry)"
${CX_EMULATOR:-} "$user" close "$title" || fail "could not close the window"
expect_status_0 120 "the window was closed"
start_demo "$applet" "$title"
await 60 placed "210 170 520 260" || fail "the next run opened the window at $(geometry), not at 210 170 520 260"
${CX_EMULATOR:-} "$user" close "$title" || fail "could not close the window"
expect_status_0 120 "the window was closed in the next run"
echo ok

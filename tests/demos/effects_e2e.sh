#!/bin/bash
# The effects demo: ESC (its OnKeyDown handler) skips the next effect, and
# the picture then says "(skipped)" in yellow, below the effect's name; no
# picture of the demo has pure yellow otherwise. The run would take
# minutes to end by itself: closing the window ends it, with status 0.
#   effects_e2e.sh PLAYER APPLET DEMO_USER
player="$1" applet="$2" user="$3"
. "$(dirname "$0")/demo_e2e_lib.sh"
title="Calyxtone effects"
start_demo "$applet" "$title"
# The first picture: its name and the line above it.
await 120 colourful 100 0 0 480 320 || fail "no picture"
# Yellow anywhere: effects move the pictures about.
skipped() { colours_of 0 0 480 320 | grep -qx ffff00; }
colours_of() {
  xwd -id "$win" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmcut "$@" 2>/dev/null |
    ppmhist -noheader 2>/dev/null | awk '{ printf "%02x%02x%02x\n", $1, $2, $3 }'
}
skipped && fail "yellow before any ESC"
seen=0
for _ in $(seq 1 60); do
  press Escape
  if await 2 skipped; then seen=1; break; fi
done
[ "$seen" = 1 ] || fail "ESC skipped no effect: no \"(skipped)\" on the pictures"
running || fail "the run ended on ESC, which only skips"
${CX_EMULATOR:-} "$user" close "$title" || fail "could not close the window"
expect_status_0 120 "the window was closed"
echo ok

#!/bin/bash
# The labels demo, an old-style applet whose event labels are applet labels:
# a click on button 1 marks it yellow, a right click takes the mark away, the
# pointer on button 2 frames it in white until it leaves, a click there
# marks button 2, SPACE lights the bar at the bottom while it is held, and
# ESC ends the run with status 0.
#   labels_e2e.sh PLAYER APPLET
player="$1" applet="$2"
. "$(dirname "$0")/demo_e2e_lib.sh"
start_demo "$applet" "Calyxtone labels"
# The buttons are drawn before the labels are made.
await 120 pixel_is 220 60 30a050 || fail "no button 2"
step() {  # step WHAT X Y COLOUR: waits until pixel X Y shows COLOUR
  await 60 pixel_is "$2" "$3" "$4" || fail "$1: pixel ($2, $3) is $(pixel "$2" "$3"), not $4"
}
# A click before the buttons take clicks is lost: clicked until it shows.
click_until() {  # click_until BUTTON X Y PX PY COLOUR
  local _
  for _ in $(seq 1 30); do
    xdotool mousemove --window "$win" "$2" "$3" click "$1"
    await 2 pixel_is "$4" "$5" "$6" && return 0
  done
  fail "click $1 at ($2, $3): pixel ($4, $5) is $(pixel "$4" "$5"), not $6"
}
click_until 1 100 80 105 130 ffff00                     # ONBUTTONCLICK1
click_until 3 100 80 105 130 3050c0                     # ONBUTTONRIGHTCLICK1
xdotool mousemove --window "$win" 300 80
step "the pointer on button 2" 215 55 ffffff              # ONBUTTONOVER2
click_until 1 300 80 285 130 ffff00                     # ONBUTTONCLICK2, during WhileMouseOn
xdotool mousemove --window "$win" 300 200
step "the pointer off button 2" 215 55 000000
xdotool mousemove --window "$win" 20 200 keydown space
step "SPACE held" 50 240 ff8000                          # ONKEYDOWN3
xdotool keyup space
step "SPACE released" 50 240 000000
escape_until_ended 120
expect_status_0 60 ESC
echo ok

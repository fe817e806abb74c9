#!/bin/bash
# The desktop demo as a user meets it: a line typed with a paste of the
# clipboard (Control+V, another X client owning it) in the middle, then two
# files dropped on the window from another X client, then ESC, which ends the
# run with status 0. The window must show what a plain applet printing the
# same lines shows, pixel for pixel. A second run ends when its window is
# closed while it waits for the line.
#   desktop_e2e.sh PLAYER APPLET CXAPPLET CLIPBOARD_OWNER DEMO_USER
player="$1" applet="$2" cxapplet="$3" owner="$4" user="$5"
. "$(dirname "$0")/demo_e2e_lib.sh"
title="Calyxtone desktop"
mkdir -p "$work/files"
one="$work/files/notes.txt" two="$work/files/two words.txt"
: >"$one"
: >"$two"
typed="abpasted wordsc"
lines=("Type a line or paste one (Ctrl+V), then Return:" "$typed" "You gave: $typed"
       "Now drop files on this window. ESC ends the demo." "Dropped files: 2" "  $one" "  $two")

# The reference: the same display, the same lines with NPrint.
{
  echo '.source "=reference.cxs"'
  echo '        GETGLOBAL 0 "createdisplay"'
  echo '        LOADK 1 #1'
  echo '        NEWTABLE 2 0 0'
  echo '        SETTABLE 2 "width" #560'
  echo '        SETTABLE 2 "height" #320'
  echo '        SETTABLE 2 "title" "Reference"'
  echo '        CALL 0 3 1'
  echo '        GETGLOBAL 0 "opendisplay"'
  echo '        LOADK 1 #1'
  echo '        CALL 0 2 1'
  echo '        GETGLOBAL 0 "escapequit"'
  echo '        LOADK 1 #1'
  echo '        CALL 0 2 1'
  for line in "${lines[@]}"; do
    echo '        GETGLOBAL 0 "nprint"'
    echo "        LOADK 1 \"$line\""
    echo '        CALL 0 2 1'
  done
  echo 'wait:   GETGLOBAL 0 "waitevent"'
  echo '        CALL 0 1 1'
  echo '        JMP wait'
  echo '        RETURN 0 1'
} >"$work/reference.cxs"
${CX_EMULATOR:-} "$cxapplet" "$work/reference.cxs" -o "$work/reference.cxa" >/dev/null || fail "cxapplet failed"
start_demo "$work/reference.cxa" Reference
# Its last line printed: the picture no longer changes.
await 120 colourful 2 0 48 560 8 || fail "the reference printed nothing"
snapshot "$work/reference.ppm"
escape_until_ended 120
expect_status_0 60 "ESC in the reference"

${CX_EMULATOR:-} "$owner" utf8 "pasted words" >"$work/owner.out" 2>&1 &
owner_pid=$!
trap 'kill $owner_pid 2>/dev/null; cleanup' EXIT
await 120 grep -q OWNING "$work/owner.out" || fail "the clipboard owner did not start: $(cat "$work/owner.out")"

start_demo "$applet" "$title"
# The prompt is printed right before the line is read.
await 120 colourful 2 0 0 560 8 || fail "no prompt"
xdotool mousemove --window "$win" 20 20
xdotool windowfocus --sync "$win"
xdotool type --delay 30 ab
xdotool key ctrl+v
xdotool type --delay 30 c
xdotool key Return
# "Now drop files ..." is the fourth line.
await 120 colourful 2 0 24 560 8 || fail "no line after Return"
${CX_EMULATOR:-} "$user" drop "$title" 100 200 "$one" "$two" >"$work/drop.out" 2>&1 ||
  fail "the drop failed: $(cat "$work/drop.out")"
same() { snapshot "$work/demo.ppm" && cmp -s "$work/demo.ppm" "$work/reference.ppm"; }
await 120 same || fail "the window does not show the lines: $(printf '"%s" ' "${lines[@]}") "
escape_until_ended 120
expect_status_0 60 ESC

# Closing the window while the line is read ends the run.
start_demo "$applet" "$title"
await 120 colourful 2 0 0 560 8 || fail "no prompt in the second run"
${CX_EMULATOR:-} "$user" close "$title" || fail "could not close the window"
expect_status_0 120 "the window was closed"
echo ok

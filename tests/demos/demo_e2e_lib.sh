# Shared by the demo tests (sourced): start a demo in the real player, find
# its window, read its pixels, wait with generous watchdogs (a loaded
# machine, or qemu-arm, is slow), end it and check its status.
# CX_EMULATOR: the emulator of a cross build, if any.
set -u
work=$(mktemp -d)
pid=""
win=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$*"
  if [ -s "$work/player.out" ]; then echo "--- the player said (its last lines):"; tail -n 20 "$work/player.out"; fi
  exit 1
}

# start_demo APPLET TITLE [player options...]: the player in the background
# (pid), its window once it is on the screen (win).
start_demo() {
  local applet="$1" title="$2"
  shift 2
  ${CX_EMULATOR:-} "$player" "$applet" "$@" >"$work/player.out" 2>&1 &
  pid=$!
  await 120 find_window "$title" || fail "no window \"$title\""
}

# The window named TITLE on the screen (win). A search ends with an X error
# when a window goes while it reads it (the previous demo's): it is tried
# again.
find_window() {
  win=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
  [ -n "$win" ]
}

# await SECONDS COMMAND...: runs the command every 0.2 s until it succeeds;
# gives up early when the demo's run has ended.
await() {
  local end=$(($(date +%s) + $1))
  shift
  while :; do
    "$@" && return 0
    [ "$(date +%s)" -lt "$end" ] || return 1
    if [ -n "$pid" ] && ! running; then "$@"; return; fi
    sleep 0.2
  done
}

running() { kill -0 "$pid" 2>/dev/null; }
ended() { ! running; }

# The window's picture as a PPM file.
snapshot() { xwd -id "$win" -silent 2>/dev/null | xwdtopnm 2>/dev/null >"$1"; }

# The colour (rrggbb) of the window's pixel X Y.
pixel() {
  xwd -id "$win" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmcut "$1" "$2" 1 1 2>/dev/null |
    pnmtoplainpnm 2>/dev/null | tr -s ' \n' '\n' | tail -n 3 | xargs -r printf '%02x%02x%02x\n' 2>/dev/null
}
pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }

# How many colours the window's rectangle X Y W H holds.
colours() {
  xwd -id "$win" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmcut "$1" "$2" "$3" "$4" 2>/dev/null |
    ppmhist -noheader 2>/dev/null | wc -l
}
# At least N colours in the rectangle X Y W H.
colourful() { [ "$(colours "$2" "$3" "$4" "$5")" -ge "$1" ]; }

# Presses and releases KEY in the window: the pointer on it (the window
# under the pointer gets the keys, or the one given the focus). Two calls:
# "xdotool key" ends with an X error when the window goes at the press, and
# the key it never released would repeat into the next demo's window.
press() {
  xdotool mousemove --window "$win" "${2:-4}" "${3:-4}" keydown "$1" 2>/dev/null
  xdotool keyup "$1"
}

# Presses ESC until the run ends (a press before the demo takes keys is
# lost), for up to SECONDS.
escape_until_ended() {
  local end=$(($(date +%s) + $1))
  while running && [ "$(date +%s)" -lt "$end" ]; do
    press Escape
    await 2 ended && break
  done
}

# Waits up to SECONDS for the run to end; fails unless it ended with status 0.
expect_status_0() {
  await "$1" ended || fail "still running ${1} s after $2"
  wait "$pid"
  local status=$?
  pid=""
  [ "$status" = 0 ] || fail "exit status $status after $2"
}

#!/bin/bash
# A demo that ends by itself: the run ends with status 0, and with nothing
# on its standard error.
#   runs_e2e.sh PLAYER APPLET [player options...]
player="$1" applet="$2"
shift 2
. "$(dirname "$0")/demo_e2e_lib.sh"
cd "$work" || exit 1
timeout 300 ${CX_EMULATOR:-} "$player" "$applet" "$@" >"$work/player.out" 2>"$work/player.err"
status=$?
[ "$status" = 0 ] || fail "exit status $status$(printf '\n'; cat "$work/player.err")"
[ ! -s "$work/player.err" ] || fail "standard error: $(cat "$work/player.err")"
echo ok

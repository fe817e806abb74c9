#!/bin/bash
# The tour, the README's first command, in the real player under the test's
# X server with a sound device that cannot open: it runs its steps (its
# waits take at least 15 s) and ends by itself with status 0, silently and
# without an error; a second run ends early, with status 0, on ESC.
set -u
player="$1"
applet="$2"
nodevice=(-AUDIODEVICE cxtest-no-such-device)
# CX_EMULATOR: the emulator of a cross build, if any.
start=$(date +%s)
out=$(timeout 200 ${CX_EMULATOR:-} "$player" "$applet" "${nodevice[@]}" 2>&1)
status=$?
took=$(($(date +%s) - start))
[ "$status" = 0 ] || { echo "exit status $status after $took s"; printf '%s\n' "$out"; exit 1; }
[ "$took" -ge 15 ] || { echo "ended after $took s, before its steps could have run"; printf '%s\n' "$out"; exit 1; }

${CX_EMULATOR:-} "$player" "$applet" "${nodevice[@]}" >/dev/null 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --name "Calyxtone tour" | head -1)
[ -n "$win" ] || { echo "no window"; kill "$pid"; exit 1; }
sleep 2
xdotool key --window "$win" Escape
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "still running 10 s after ESC"; kill "$pid"; exit 1; fi
wait "$pid"
status=$?
[ "$status" = 0 ] || { echo "exit status $status after ESC"; exit 1; }
echo ok

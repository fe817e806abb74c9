#!/bin/bash
# The tour, the README's first command, in the real player under the test's
# X server with a sound device that cannot open: it runs its steps (its
# waits take at least 15 s) and ends by itself with status 0, silently and
# without an error; a second run ends early, with status 0, on ESC. A third,
# with -NOSOUND, says at the right end of its caption strip that it is
# silent rather than naming the module.
set -u
player="$1"
applet="$2"
cxapplet="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nodevice=(-AUDIODEVICE cxtest-no-such-device)
# CX_EMULATOR: the emulator of a cross build, if any.
start=$(date +%s)
out=$(timeout 200 ${CX_EMULATOR:-} "$player" "$applet" "${nodevice[@]}" 2>&1)
status=$?
took=$(($(date +%s) - start))
[ "$status" = 0 ] || { echo "exit status $status after $took s"; printf '%s\n' "$out"; exit 1; }
[ "$took" -ge 15 ] || { echo "ended after $took s, before its steps could have run"; printf '%s\n' "$out"; exit 1; }

start=$(date +%s)
${CX_EMULATOR:-} "$player" "$applet" "${nodevice[@]}" >/dev/null 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --name "Calyxtone tour" | head -1)
[ -n "$win" ] || { echo "no window"; kill "$pid"; exit 1; }
# ESC until the run ends: one sent before the tour takes keys is lost.
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || break
  xdotool key --window "$win" Escape 2>/dev/null
  sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then echo "still running 60 s after the first ESC"; kill "$pid"; exit 1; fi
wait "$pid"
status=$?
took=$(($(date +%s) - start))
[ "$status" = 0 ] || { echo "exit status $status after ESC"; exit 1; }
# Its steps take at least 15 s: a run that lasted as long ended by itself.
[ "$took" -lt 15 ] || { echo "ended after $took s: ESC did not end it early"; exit 1; }

# The two lines the strip can end with, right-aligned at x 628 in the tour's
# font: their widths, measured by the player.
silent="Silent: no sound device opened"
module="Module: song.mod, 4 channels"
cat > "$work/widths.cxs" <<EOF
.source "=widths.cxs"
        GETGLOBAL 0 "setfont"
        LOADK 1 ":::default_sans"
        LOADK 2 #13
        CALL 0 3 1
        GETGLOBAL 0 "setfontstyle"
        LOADK 1 #16
        CALL 0 2 1
        GETGLOBAL 0 "textwidth"
        LOADK 1 "$silent"
        CALL 0 2 2
        LOADK 1 " "
        GETGLOBAL 2 "textwidth"
        LOADK 3 "$module"
        CALL 2 2 2
        CONCAT 0 0 2
        GETGLOBAL 1 "stringtofile"
        MOVE 2 0
        LOADK 3 "$work/widths.txt"
        CALL 1 3 1
        RETURN 0 1
EOF
${CX_EMULATOR:-} "$cxapplet" "$work/widths.cxs" -o "$work/widths.cxa" >/dev/null || { echo "cxapplet failed"; exit 1; }
${CX_EMULATOR:-} "$player" "$work/widths.cxa" -QUIET >/dev/null 2>&1 || { echo "measuring the lines failed"; exit 1; }
read -r wsilent wmodule < "$work/widths.txt"

# The leftmost column of the strip's right half (window rows 368-399) that
# holds text; nothing while the strip is not on show.
strip_edge() {
  xwd -id "$1" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmcut 320 368 320 32 2>/dev/null |
    pnmtoplainpnm 2>/dev/null |
    awk '{ for (i = 1; i <= NF; i++) t[n++] = $i + 0 }
         END { if (n < 4) exit; w = t[1]; best = -1
               for (j = 4; j + 2 < n; j += 3) { x = ((j - 4) / 3) % w; if (t[j + 1] > 64 && (best < 0 || x < best)) best = x }
               if (best >= 0) print best + 320 }'
}
${CX_EMULATOR:-} "$player" "$applet" -NOSOUND >/dev/null 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --name "Calyxtone tour" | head -1)
[ -n "$win" ] || { echo "no window with -NOSOUND"; kill "$pid"; exit 1; }
edge="" last=""
for _ in $(seq 1 120); do
  sleep 0.5
  edge=$(strip_edge "$win")
  [ -n "$edge" ] && [ "$edge" = "$last" ] && break
  last=$edge
done
xdotool key --window "$win" Escape
wait "$pid"
[ -n "$edge" ] || { echo "no caption strip with -NOSOUND"; exit 1; }
# The ink of a line starts a pixel or two right of its pen position.
dsilent=$((edge - (628 - wsilent))) dmodule=$((edge - (628 - wmodule)))
[ "${dsilent#-}" -lt "${dmodule#-}" ] ||
  { echo "with -NOSOUND the strip's line starts at x $edge: \"$module\" ($wmodule px), not \"$silent\" ($wsilent px)"; exit 1; }
echo ok

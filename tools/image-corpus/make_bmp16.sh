#!/usr/bin/env bash
# Writes the 16-bit BMP fixtures of the BMP reader's test into DIR: one
# 8x4 picture holding every 5-bit level of each colour, written by
# ImageMagick (V5 headers with masks, with and without alpha) and by ffmpeg
# (plain 5-5-5, and masks after a 40-byte header), with the pixels
# ImageMagick reads back as NAME.ref.ppm (ffmpeg reads the same). Both widen
# a 4-bit field by shifting alone (15 reads 240); the player repeats the
# high bits as for 5 and 6 bits (15 reads 255), so the 4-bit references
# have each nibble doubled.
# The fixtures are committed; run this again only to remake them.
set -euo pipefail
out=${1:?usage: make_bmp16.sh DIR}
mkdir -p "$out"
cd "$out"
python3 - > src.ppm <<'PY'
import sys
px = []
for i in range(32):
    px += [round(i * 255 / 31), round((31 - i) * 255 / 31), round((i * 13 % 32) * 255 / 31)]
sys.stdout.buffer.write(b'P6 8 4 255\n' + bytes(px))
PY
alpha=(-alpha set -channel A -fx 'i/w' +channel)
convert src.ppm -define bmp:subtype=RGB555 im_rgb555.bmp
convert src.ppm -define bmp:subtype=RGB565 im_rgb565.bmp
convert src.ppm "${alpha[@]}" -define bmp:subtype=ARGB1555 im_argb1555.bmp
convert src.ppm "${alpha[@]}" -define bmp:subtype=ARGB4444 im_argb4444.bmp
for p in 555 565 444; do ffmpeg -loglevel error -y -i src.ppm -pix_fmt rgb${p}le ff_rgb$p.bmp; done
for f in im_*.bmp ff_*.bmp; do
  convert "$f" -depth 8 ppm:"${f%.bmp}.ref.ppm"
  ffmpeg -loglevel error -y -i "$f" -pix_fmt rgb24 -f image2 -c:v ppm ff.ppm
  cmp -s ff.ppm "${f%.bmp}.ref.ppm" || { echo "ImageMagick and ffmpeg read $f differently" >&2; exit 1; }
done
for f in *444.ref.ppm; do
  python3 - "$f" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
head = b'P6\n8 4\n255\n'
assert data.startswith(head) and all(v & 15 == 0 for v in data[len(head):]), sys.argv[1]
open(sys.argv[1], 'wb').write(head + bytes(v | v >> 4 for v in data[len(head):]))
PY
done
rm -f src.ppm ff.ppm

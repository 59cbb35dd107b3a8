#!/usr/bin/env bash
# Renders icon.svg (the logo on a black square with curved corners) into the
# seven sizes of the application icon and packs them into corvalite-finder.ico.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
cd "$(dirname "$0")"

sizes=(16 24 32 48 64 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bitmaps=()
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --format png icon.svg -o "$work/$size.png"
  if [ "$size" -eq 256 ]; then
    # The 256 px image is stored as PNG, as Windows expects for that size;
    # the smaller ones as bitmaps, which every icon reader understands.
    bitmaps+=("--raw=$work/$size.png")
  else
    bitmaps+=("$work/$size.png")
  fi
done
icotool --create --output=corvalite-finder.ico "${bitmaps[@]}"

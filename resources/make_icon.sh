#!/usr/bin/env bash
# make_icon.sh [OUT]: makes the application icon from the page's logo
# (src/web/page/logo.svg, the one drawing): src/web/logo_icon.cmake puts its
# shapes on the black square with curved corners that the page's icon has
# too, rsvg-convert renders that in the seven sizes and icotool packs them
# into OUT (default: corvalite-finder.ico beside this script, which the exe
# is built with). Needs cmake, rsvg-convert (librsvg2-bin) and icotool
# (icoutils). tests/windows checks that the committed icon is what this makes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(realpath -m "${1:-$here/corvalite-finder.ico}")"

sizes=(16 24 32 48 64 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -DLOGO="$here/../src/web/page/logo.svg" -DOUT="$work/icon.svg" -P "$here/../src/web/logo_icon.cmake"
bitmaps=()
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --format png "$work/icon.svg" -o "$work/$size.png"
  if [ "$size" -eq 256 ]; then
    # The 256 px image is stored as PNG, as Windows expects for that size;
    # the smaller ones as bitmaps, which every icon reader understands.
    bitmaps+=("--raw=$work/$size.png")
  else
    bitmaps+=("$work/$size.png")
  fi
done
icotool --create --output="$out" "${bitmaps[@]}"

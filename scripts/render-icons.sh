#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG drawing (needs rsvg-convert from
# librsvg2-bin). The PNGs are kept in the repository so a build needs no SVG renderer; run this
# after changing the drawing and commit the result.
set -euo pipefail
cd "$(dirname "$0")/../resources/desktop"
id=io.github.ostrel.Quorla
for size in 16 24 32 48 64 128 256; do
  mkdir -p "icons/${size}"
  rsvg-convert -w "$size" -h "$size" "$id.svg" -o "icons/${size}/$id.png"
done

#!/usr/bin/env bash
# Renders the program icon's PNG sizes from its SVG (needs rsvg-convert, Debian's
# librsvg2-bin). The PNGs are kept in the source tree; run this after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../src/ui/resources/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" ovrindle.svg -o "ovrindle-$size.png"
done

#!/usr/bin/env bash
# Renders the program icon's PNG sizes from quorvel.svg (rsvg-convert from
# Debian's librsvg2-bin). Run it after changing the SVG and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
  rsvg-convert --width "$size" --height "$size" quorvel.svg --output "quorvel-$size.png"
done

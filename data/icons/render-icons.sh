#!/usr/bin/env bash
# Renders the program icon's PNG sizes from quorvel.svg with rsvg-convert
# (Debian package librsvg2-bin). Run it after changing the SVG and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v rsvg-convert >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends librsvg2-bin >/dev/null
fi
for size in 48 256; do
  rsvg-convert --width "$size" --height "$size" quorvel.svg --output "quorvel-$size.png"
done

#!/usr/bin/env bash
# Renders the application icon into the hicolor theme's fixed sizes (hicolor/<n>x<n>/apps/). Run it
# again after changing the SVG; needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
name=com.tavrinvpn.TavrinVpn
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$here/hicolor/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$here/hicolor/${size}x${size}/apps/$name.png" "$here/$name.svg"
done

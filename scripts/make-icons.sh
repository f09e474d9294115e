#!/usr/bin/env bash
# Draws the application icons from our logo (the cross of four rounded
# strokes with the red dot). The build decodes 32x32.png into the window
# icon itself.
# Needs ImageMagick and gdk-pixbuf's SVG loader (both come with the build
# dependencies). Outputs are committed; run again only when the logo changes.
#
#   scripts/make-icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=client/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/logo.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="135 135 410 410">
  <defs>
    <linearGradient id="gblue" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#4285F4"/>
      <stop offset="1" stop-color="#85B7EB"/>
    </linearGradient>
    <linearGradient id="ggreen" x1="0" y1="1" x2="1" y2="0">
      <stop offset="0" stop-color="#34A853"/>
      <stop offset="1" stop-color="#97C459"/>
    </linearGradient>
  </defs>
  <rect x="135" y="135" width="410" height="410" rx="92" fill="#FFFFFF"/>
  <g fill="none" stroke-width="62" stroke-linecap="round">
    <path d="M212 212L296 296M384 384L468 468" stroke="url(#gblue)"/>
    <path d="M468 212L384 296M296 384L212 468" stroke="url(#ggreen)"/>
  </g>
  <circle cx="340" cy="340" r="30" fill="#EA4335"/>
</svg>
SVG

# Render once large, then scale down with ImageMagick for clean small sizes.
gdk-pixbuf-thumbnailer -s 1024 "$work/logo.svg" "$work/1024.png"
png() { convert "$work/1024.png" -filter Lanczos -resize "$1x$1" -strip -define png:color-type=6 "PNG32:$2"; }
png 32 "$out/32x32.png"
png 128 "$out/128x128.png"
png 256 "$out/128x128@2x.png"
for s in 16 32 48 64 128 256 512; do png "$s" "$work/$s.png"; done
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/128.png" "$work/256.png" "$out/icon.ico"

# ICNS: "icns" + total length, then (type, length, PNG bytes) per entry.
be32() { printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
entries=(icp4:16 icp5:32 icp6:64 ic07:128 ic08:256 ic09:512 ic11:32 ic12:64 ic13:256 ic14:512)
: > "$work/body"
for e in "${entries[@]}"; do
  type=${e%%:*} size=${e##*:}
  len=$(($(stat -c %s "$work/$size.png") + 8))
  { printf %s "$type"; be32 "$len"; cat "$work/$size.png"; } >> "$work/body"
done
{ printf icns; be32 $(($(stat -c %s "$work/body") + 8)); cat "$work/body"; } > "$out/icon.icns"

echo "make-icons: wrote $out/{32x32.png,128x128.png,128x128@2x.png,icon.icns,icon.ico}"

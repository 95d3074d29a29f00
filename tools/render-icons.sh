#!/bin/sh
# Regenerate every application icon file in icons/ from the SVG sources.
# Needs rsvg-convert (librsvg2-bin), png2icns (icnsutils) and python3.
# The outputs are committed; run this after editing icons/icon.svg or
# icons/icon-small.svg and commit the results.
set -eu

cd "$(dirname "$0")/.."
icons=icons

for tool in rsvg-convert png2icns python3; do
    command -v "$tool" >/dev/null || { echo "render-icons: $tool not found" >&2; exit 1; }
done

render() { # source size output
    rsvg-convert --width "$2" --height "$2" --format png "$icons/$1" --output "$icons/$3"
}

# 16 and 24 px use the heavier drawing, made for those pixel grids.
render icon-small.svg 16 16x16.png
render icon-small.svg 24 24x24.png
for size in 32 48 64 128 256; do
    render icon.svg "$size" "${size}x${size}.png"
done
cp "$icons/256x256.png" "$icons/128x128@2x.png"

# png2icns picks the icon type from each image's size.
rm -f "$icons/icon.icns"
png2icns "$icons/icon.icns" \
    "$icons/16x16.png" "$icons/32x32.png" "$icons/48x48.png" \
    "$icons/128x128.png" "$icons/256x256.png" >/dev/null

python3 tools/render-icons-ico.py "$icons/icon.ico" \
    "$icons/16x16.png" "$icons/24x24.png" "$icons/32x32.png" \
    "$icons/48x48.png" "$icons/64x64.png" "$icons/256x256.png"

echo "render-icons: wrote $icons/*.png, $icons/icon.icns, $icons/icon.ico"

#!/usr/bin/env bash
# Draws assets/images/user_icon.png, the picture on the home page: a plain
# person silhouette on a soft background. The PNG is committed; run this only
# to redraw it. Needs ImageMagick's `convert`.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
OUT="$REPO/assets/images/user_icon.png"

# 256 x 256, shown clipped to a circle; the figure stays inside that circle.
# The date chunks are left out so that a redraw gives the same bytes.
convert -size 256x256 xc:'#ECEFF1' \
    -fill '#90A4AE' \
    -draw 'circle 128,104 128,58' \
    -draw 'ellipse 128,258 86,92 180,360' \
    -define png:exclude-chunks=date,time \
    +set date:create +set date:modify \
    -strip "$OUT"
echo "wrote $OUT"

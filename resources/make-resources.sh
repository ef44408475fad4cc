#!/usr/bin/env bash
# Draws the program's pictures: the toolbar icons, the program icon, the
# animated busy strip and the home page picture. The results are committed;
# run this again only to change them (needs ImageMagick 6 and the WenQuanYi
# Micro Hei font of fonts-wqy-microhei).
set -euo pipefail
cd "$(dirname "$0")"
FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
S=128   # drawing size; icons are stored at 64 x 64 and shown at 32 x 32

# icon NAME MVG: draws MVG on a transparent 128 x 128 canvas.
icon() {
  convert -size ${S}x${S} xc:none -draw "$2" -resize 64x64 "icons/$1.png"
}
BOOK="fill '#1f5fa8' stroke '#123d6e' stroke-width 4 roundrectangle 22,14 92,112 8,8
      fill '#f4f1e8' stroke '#123d6e' stroke-width 3 rectangle 84,20 98,108
      fill '#ffffff' stroke none rectangle 34,32 78,40 rectangle 34,48 70,54"
PERSON="fill '#2e8b57' stroke '#1c5b38' stroke-width 4 circle 56,40 56,18
        path 'M 16,112 C 16,72 96,72 96,112 Z'"
PENCIL="fill '#f2b632' stroke '#7a5300' stroke-width 3 path 'M 82,120 L 76,100 L 112,64 L 124,76 L 88,112 Z'
        fill '#7a5300' path 'M 82,120 L 78,108 L 88,114 Z'"
LINES="fill '#555555' stroke none roundrectangle 96,30 124,38 3,3 roundrectangle 96,54 124,62 3,3 roundrectangle 96,78 124,86 3,3 roundrectangle 96,102 124,110 3,3"

icon book-list "$BOOK $LINES"
icon book-edit "$BOOK $PENCIL"
icon member-list "$PERSON $LINES"
icon member-edit "$PERSON $PENCIL"
# Rentals: two arrows going opposite ways.
ARROWS="fill '#d9822b' stroke '#8a4d10' stroke-width 4
        path 'M 14,46 L 74,46 L 74,28 L 104,56 L 74,84 L 74,66 L 14,66 Z'
        fill '#3b7dd8' stroke '#1f4f91'
        path 'M 114,82 L 54,82 L 54,64 L 24,92 L 54,120 L 54,102 L 114,102 Z'"
icon rental-list "fill '#f4f1e8' stroke '#777777' stroke-width 4 roundrectangle 8,8 120,120 10,10
                  fill '#777777' stroke none rectangle 24,24 104,30 $ARROWS"
icon rental-desk "$ARROWS"
# Fast entry: a box with an arrow going in and a spark.
icon fast-entry "fill '#c8964b' stroke '#6e4c1c' stroke-width 4 path 'M 16,60 L 112,60 L 104,118 L 24,118 Z'
                 fill '#a8783a' path 'M 16,60 L 36,44 L 92,44 L 112,60 Z'
                 fill '#2e8b57' stroke '#1c5b38' path 'M 52,8 L 76,8 L 76,34 L 92,34 L 64,62 L 36,34 L 52,34 Z'"
# Administration: a gear.
GEAR="fill '#6b7b8c' stroke '#39434d' stroke-width 4"
for a in 0 45 90 135; do
  GEAR="$GEAR push graphic-context translate 64,64 rotate $a roundrectangle -12,-58 12,58 4,4 pop graphic-context"
done
icon admin "$GEAR fill '#6b7b8c' stroke '#39434d' circle 64,64 64,22 fill '#ffffff' circle 64,64 64,46"
# Statistics: a pie.
icon stats "fill '#3b7dd8' stroke '#ffffff' stroke-width 3 circle 64,68 64,14
            fill '#e0503c' path 'M 64,68 L 64,14 A 54,54 0 0,1 114,88 Z'
            fill '#f2b632' path 'M 64,68 L 114,88 A 54,54 0 0,1 40,117 Z'"
# Online help: a speech bubble with a question mark.
convert -size ${S}x${S} xc:none \
  -draw "fill '#2aa0c8' stroke '#17647f' stroke-width 4 roundrectangle 8,12 120,92 18,18 path 'M 30,90 L 26,120 L 58,90 Z'" \
  -font "$FONT" -pointsize 72 -fill white -gravity north -annotate +0+6 '?' -resize 64x64 icons/help.png
# Exit: the power sign.
icon exit "fill none stroke '#d03c2c' stroke-width 14 stroke-linecap round
           path 'M 40,36 A 44,44 0 1,0 88,36'
           line 64,14 64,62"

# The program icon: a blue book with a gold band, at the sizes of the
# desktop's icon theme (the package installs them into hicolor).
for size in 16 24 32 48 64 128 256; do
  convert -size ${S}x${S} xc:none \
    -draw "fill '#1f5fa8' stroke '#0f3563' stroke-width 5 roundrectangle 14,8 110,120 12,12
           fill '#f4f1e8' stroke '#0f3563' stroke-width 3 rectangle 100,16 116,112
           fill '#f2b632' stroke none rectangle 14,84 100,96" \
    -font "$FONT" -pointsize 56 -fill white -gravity center -annotate -6-12 '书' \
    -resize ${size}x${size} "icons/vornlex-$size.png"
done

# The busy strip: 190 x 14, a group of blocks running from left to right.
frames=()
for i in $(seq 0 19); do
  x=$(( i * 12 - 40 ))
  draw="fill '#1f5fa8'"
  for k in 0 1 2 3; do
    bx=$(( x + k * 12 ))
    draw="$draw roundrectangle $bx,3 $(( bx + 9 )),10 2,2"
  done
  convert -size 190x14 xc:'#e8eef5' -draw "fill none stroke '#9fb3c8' rectangle 0,0 189,13" -draw "$draw" "/tmp/vx-busy-$i.gif"
  frames+=("/tmp/vx-busy-$i.gif")
done
convert -delay 6 -loop 0 "${frames[@]}" busy.gif
rm -f /tmp/vx-busy-*.gif

# The home page picture.
convert -size 900x480 gradient:'#dfe9f5'-'#8fb0d6' \
  -draw "fill '#ffffff' fill-opacity 0.35 stroke none circle 760,120 760,10 circle 120,420 120,330" \
  -draw "fill '#1f5fa8' stroke '#0f3563' stroke-width 3 roundrectangle 120,250 180,420 6,6
         fill '#d9822b' roundrectangle 186,230 236,420 6,6
         fill '#2e8b57' roundrectangle 242,270 300,420 6,6
         fill '#6b7b8c' push graphic-context translate 330,420 rotate -14 roundrectangle 0,-170 52,0 6,6 pop graphic-context
         fill '#f2b632' stroke '#7a5300' roundrectangle 100,420 420,436 4,4" \
  -font "$FONT" -fill '#0f3563' -pointsize 42 -annotate +446+250 'Quorvel图书管理系统' \
  -fill '#23476e' -pointsize 24 -annotate +454+300 '图书 · 会员 · 租借 一体化管理' \
  -pointsize 18 -annotate +456+340 '请从上方工具栏选择要进行的操作' \
  -quality 88 index.jpg
echo done

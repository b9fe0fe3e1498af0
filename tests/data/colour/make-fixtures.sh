#!/bin/sh
# Makes the colour fixtures from the photos of Debian's mate-backgrounds
# package: lossless crops of baseline photos in each of their layouts, and
# cjpeg encodings of one crop in each sampling.  Needs libjpeg-turbo-progs and
# ImageMagick.  Run from this directory.
set -e
B=/usr/share/backgrounds/mate
jpegtran -copy none -crop 203x141+1712+736 "$B/nature/LadyBird.jpg" > ladybird-2x2.jpg
jpegtran -copy none -crop 203x141+800+288 "$B/nature/Dune.jpg" > dune-2x1.jpg
jpegtran -copy none -crop 203x141+864+464 "$B/desktop/GreenTraditional.jpg" > logo-1x1.jpg
djpeg -ppm "$B/nature/Garden.jpg" | convert ppm:- -crop 203x141+1760+720 +repage ppm:flower.ppm
for s in 2x2 2x1 1x1; do
    cjpeg -quality 90 -sample "$s,1x1,1x1" flower.ppm > "flower-$s.jpg"
done
# Vertical sampling: a size whose MCU count matches the grid the decoder
# counts for it (an even number of blocks across and down).
djpeg -ppm "$B/nature/Garden.jpg" | convert ppm:- -crop 128x90+1600+704 +repage ppm:flower-small.ppm
cjpeg -quality 90 -sample 1x2,1x1,1x1 flower-small.ppm > flower-1x2.jpg
rm flower.ppm flower-small.ppm

#!/bin/sh
# Makes the benchmark photos in DIR (default build/bench-data) when missing:
#   ele411.jpg     Elephants 5640x3172 re-encoded at quality 90 with 2x2 luminance sampling
#   ele422.jpg     the same photo's original 2x1 data, made baseline (lossless)
#   RainDrops.jpg  a 1920x1200 2x2 baseline photo as shipped
#   ele23mp.jpg    Elephants scaled to 6400x3600 (23 MP), quality 90, 2x2 luminance sampling
#   ele23mp-rst1.jpg  the same with a restart marker after every MCU row
#   eleprog.jpg    Elephants 5640x3172 as shipped: progressive, 2x1
# Needs libjpeg-turbo-progs, mate-backgrounds and ImageMagick.
set -eu
dir=${1:-build/bench-data}
src=/usr/share/backgrounds/mate
mkdir -p "$dir"
mk() { # mk NAME COMMAND...: writes NAME through a temporary file
    name=$1
    shift
    [ -s "$dir/$name" ] && return 0
    "$@" > "$dir/$name.tmp"
    mv "$dir/$name.tmp" "$dir/$name"
}
ele=$src/abstract/Elephants_5640x3172.jpg
mk ele411.jpg sh -c "djpeg '$ele' | cjpeg -quality 90 -sample 2x2,1x1,1x1"
mk ele422.jpg jpegtran -copy none "$ele"
mk RainDrops.jpg cat "$src/nature/RainDrops.jpg"
big="djpeg '$ele' | convert ppm:- -resize 6400x3600! ppm:-"
mk ele23mp.jpg sh -c "$big | cjpeg -quality 90 -sample 2x2,1x1,1x1"
mk ele23mp-rst1.jpg sh -c "$big | cjpeg -quality 90 -sample 2x2,1x1,1x1 -restart 1"
mk eleprog.jpg cat "$ele"

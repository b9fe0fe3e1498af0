#!/bin/sh
# Makes the benchmark photos in DIR (default build/bench-data) when missing:
#   ele411.jpg     Elephants 5640x3172 re-encoded at quality 90 with 2x2 luminance sampling
#   ele422.jpg     the same photo's original 2x1 data, made baseline (lossless)
#   RainDrops.jpg  a 1920x1200 2x2 baseline photo as shipped
#   ele23mp.jpg    Elephants scaled to 6400x3600 (23 MP), quality 90, 2x2 luminance sampling
#   ele23mp-rst1.jpg  the same with a restart marker after every MCU row
#   ele15mp.jpg    Elephants scaled to 5120x2880 (14.7 MP), encoded as ele23mp.jpg
#   ele15mp-rst1.jpg  the same with a restart marker after every MCU row
#   ele8mp-rst1.jpg   mate's Elephants_3840x2160.jpg (8.3 MP) encoded as ele23mp-rst1.jpg
#   ele4mp-rst1.jpg   Elephants scaled to 2560x1440 (3.7 MP), encoded alike
#   RainDrops-rst1.jpg  RainDrops.jpg decoded and encoded alike
#   eleprog.jpg    Elephants 5640x3172 as shipped: progressive, 2x1
#   eleprog444.jpg the photo made progressive by cjpeg at quality 90, 1x1 sampling
#   eleprog-scans.jpg  ele411.jpg made progressive by jpegtran with a scan script
#                  of its own: other bands, two bits of successive approximation
#   eleprog-rst1.jpg   eleprog.jpg with a restart marker after every MCU row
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
mid="djpeg '$ele' | convert ppm:- -resize 5120x2880! ppm:-"
mk ele15mp.jpg sh -c "$mid | cjpeg -quality 90 -sample 2x2,1x1,1x1"
mk ele15mp-rst1.jpg sh -c "$mid | cjpeg -quality 90 -sample 2x2,1x1,1x1 -restart 1"
# Smaller photos with a restart marker every MCU row, where the fixed costs
# of a decode (start-up, first touch of pages, the output's write) weigh more.
rst1="cjpeg -quality 90 -sample 2x2,1x1,1x1 -restart 1"
mk ele8mp-rst1.jpg sh -c "djpeg '$src/abstract/Elephants_3840x2160.jpg' | $rst1"
mk ele4mp-rst1.jpg sh -c "djpeg '$ele' | convert ppm:- -resize 2560x1440! ppm:- | $rst1"
mk RainDrops-rst1.jpg sh -c "djpeg '$src/nature/RainDrops.jpg' | $rst1"
mk eleprog.jpg cat "$ele"
mk eleprog444.jpg sh -c "djpeg '$ele' | cjpeg -quality 90 -sample 1x1,1x1,1x1 -progressive"
cat > "$dir/scans.txt" << 'EOF'
0,1,2: 0 0 0 1;
0: 1 2 0 2; 0: 3 9 0 2; 0: 10 63 0 2;
1: 1 63 0 1; 2: 1 63 0 1;
0: 1 63 2 1;
0,1,2: 0 0 1 0;
1: 1 63 1 0; 2: 1 63 1 0;
0: 1 63 1 0;
EOF
mk eleprog-scans.jpg jpegtran -scans "$dir/scans.txt" "$dir/ele411.jpg"
mk eleprog-rst1.jpg jpegtran -progressive -restart 1 "$ele"

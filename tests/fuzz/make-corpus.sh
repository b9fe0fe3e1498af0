#!/usr/bin/env bash
# Makes the fuzzer's seed corpus: small crops of real photos (Debian's
# mate-backgrounds), copied losslessly with jpegtran or encoded again with
# cjpeg in every layout the decoder knows, with restart intervals, 16-bit
# quantisation tables, optimised Huffman tables, comments and odd sizes, plus
# a few crafted headers.  The committed corpus was made with this script;
# run it again only to change the corpus.
#
#   tests/fuzz/make-corpus.sh [OUTDIR]     (default: tests/fuzz/corpus)
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-tests/fuzz/corpus}
photos=/usr/share/backgrounds/mate
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# crop NAME PHOTO WxH+X+Y: a lossless crop that keeps the photo's own tables.
crop() { jpegtran -copy comments -crop "$3" "$photos/$2" > "$out/$1.jpg"; }
# made NAME PHOTO WxH+X+Y CJPEG-OPTIONS...: the crop decoded and encoded again.
made() {
    local name=$1 src=$2 geom=$3
    shift 3
    jpegtran -crop "$geom" "$photos/$src" | djpeg -ppm > "$tmp/in.ppm"
    cjpeg "$@" "$tmp/in.ppm" > "$out/$name.jpg"
}
# cjpeg marks files with 16-bit tables as SOF1; the rest of them is baseline.
sof1_to_sof0() { perl -pi -e 's/\xFF\xC1/\xFF\xC0/' "$1"; }

crop real-411-48x32 nature/RainDrops.jpg 48x32+960+600
crop real-422-48x24 nature/Storm.jpg 48x24+960+640
crop real-444-40x24 desktop/GreenTraditional.jpg 40x24+950+600
crop real-411-edge-19x13 nature/LadyBird.jpg 19x13+0+0

made grey-32x32 nature/Garden.jpg 32x32+1280+800 -grayscale
made grey-17x9 nature/Wood.jpg 17x9+1280+960 -grayscale
made grey-1x1 nature/Aqua.jpg 1x1+1280+800 -grayscale
made grey-1x40 nature/Dune.jpg 1x40+840+520 -grayscale
made grey-40x1 nature/Dune.jpg 40x1+840+520 -grayscale
made grey-rst1-24x16 nature/Blinds.jpg 24x16+960+600 -grayscale -restart 1B
made grey-q16bit-24x24 nature/TwoWings.jpg 24x24+1280+800 -grayscale -quality 5
sof1_to_sof0 "$out/grey-q16bit-24x24.jpg"
made 411-33x17 nature/RainDrops.jpg 33x17+900+600 -sample 2x2,1x1,1x1
made 411-rst7-48x48 nature/YellowFlower.jpg 48x48+1280+800 -sample 2x2,1x1,1x1 -restart 7B
made 411-optimize-32x32 nature/FreshFlower.jpg 32x32+800+600 -sample 2x2,1x1,1x1 -optimize
made 411-1x1 nature/Garden.jpg 1x1+1280+800 -sample 2x2,1x1,1x1
made 422-31x15 nature/Storm.jpg 31x15+960+640 -sample 2x1,1x1,1x1
made 422-rst1-32x16 nature/Wood.jpg 32x16+1280+960 -sample 2x1,1x1,1x1 -restart 1B
made 422-q16bit-32x16 nature/Blinds.jpg 32x16+900+600 -sample 2x1,1x1,1x1 -quality 3
sof1_to_sof0 "$out/422-q16bit-32x16.jpg"
made 444-24x24 desktop/GreenTraditional.jpg 24x24+900+500 -sample 1x1,1x1,1x1
made 444-rst3-24x16 nature/LadyBird.jpg 24x16+1280+800 -sample 1x1,1x1,1x1 -restart 3B
made 444-optimize-16x40 abstract/Elephants.jpg 16x40+960+540 -sample 1x1,1x1,1x1 -optimize
made 444-1x9 nature/Aqua.jpg 1x9+1280+800 -sample 1x1,1x1,1x1
made 411-q95-16x16 nature/RainDrops.jpg 16x16+1000+650 -sample 2x2,1x1,1x1 -quality 95
# Progressive files (spectral selection, successive approximation, EOB runs)
# and a baseline file with one scan per component.
made prog-411-32x32 nature/RainDrops.jpg 32x32+960+600 -progressive
made prog-422-rst1-24x16 nature/Storm.jpg 24x16+960+640 -progressive -sample 2x1,1x1,1x1 -restart 1B
made prog-grey-17x9 nature/Wood.jpg 17x9+1280+960 -grayscale -progressive
echo "0: 0 63 0 0; 1: 0 63 0 0; 2: 0 63 0 0;" > "$tmp/scans"
made noninterleaved-444-24x16 nature/LadyBird.jpg 24x16+1280+800 -sample 1x1,1x1,1x1 -scans "$tmp/scans"

# A comment segment and an APP segment between the tables.
wrjpgcom -comment "seed corpus: a comment" "$out/grey-17x9.jpg" > "$out/grey-com-17x9.jpg"

# Crafted headers: a frame of huge sides with almost no data, and an image
# that ends right after its tables.
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
dc_counts = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
ac_counts = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d]
ac_values = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f024"
    "33627282090a161718191a25262728292a3435363738393a434445464748494a53"
    "5455565758595a636465666768696a737475767778797a838485868788898a9293"
    "9495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9"
    "cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa")
def seg(code, body):
    return bytes([0xFF, code]) + (len(body) + 2).to_bytes(2, "big") + body
dqt = seg(0xDB, bytes([0]) + bytes([16] * 64))
dht = seg(0xC4, bytes([0]) + bytes(dc_counts) + bytes(range(12)) +
          bytes([0x10]) + bytes(ac_counts) + ac_values)
def grey(w, h, data):
    sof = seg(0xC0, bytes([8]) + h.to_bytes(2, "big") + w.to_bytes(2, "big") + bytes([1, 1, 0x11, 0]))
    sos = seg(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    return b"\xFF\xD8" + dqt + dht + sof + sos + data + b"\xFF\xD9"
# DC-only blocks: "00" then end of block "1010", four bits of padding.
open(out + "/crafted-grey-65535x65535.jpg", "wb").write(grey(65535, 65535, bytes([0x28, 0xA2, 0x8A])))
open(out + "/crafted-grey-30000x8.jpg", "wb").write(grey(30000, 8, bytes([0x28, 0xA2, 0x8A] * 8)))
open(out + "/crafted-tables-only.jpg", "wb").write(b"\xFF\xD8" + dqt + dht + b"\xFF\xD9")
PY

# Exif APP1 segments before the frame of a real crop: orientations 6 and 8
# (little- and big-endian), and segments that are not sound (a directory
# offset past the segment, an entry count it cannot hold, a value out of
# range, a cut-off entry).  Each is passed over or followed, never fatal.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def exif(o, le=True, ifd=8, count=1, cut=0):
    e = "<" if le else ">"
    tiff = (b"II*\0" if le else b"MM\0*") + struct.pack(e + "I", ifd)
    tiff += struct.pack(e + "H", count) + struct.pack(e + "HHIHH", 0x112, 3, 1, o, 0)
    tiff += struct.pack(e + "I", 0)
    d = b"Exif\0\0" + tiff[:len(tiff) - cut]
    return b"\xFF\xE1" + struct.pack(">H", len(d) + 2) + d
src = open(out + "/real-411-48x32.jpg", "rb").read()
for name, seg in [("6", exif(6)), ("8-mm", exif(8, False)), ("bad-offset", exif(6, ifd=0xFFFFFFF0)),
                  ("bad-count", exif(6, count=0xFFFF, cut=10)), ("bad-value", exif(200, False)),
                  ("cut", exif(6, cut=9))]:
    open(out + "/exif-" + name + "-411-48x32.jpg", "wb").write(src[:2] + seg + src[2:])
PY
ls -l "$out"

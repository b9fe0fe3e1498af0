#!/usr/bin/env bash
# Makes a folder of sample JPEG files for trying the viewer: pictures drawn
# here, encoded with cjpeg in each layout that the viewer shows.
#
#   tools/make-samples.sh [FOLDER]      (default: build/samples)
#
# Needs python3 and cjpeg (Debian: python3, libjpeg-turbo-progs).
set -euo pipefail

out=${1:-build/samples}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Draws the pictures as binary PPM (P6) or PGM (P5) files.
python3 - "$tmp" <<'EOF'
import math, sys

folder = sys.argv[1]

def write(name, w, h, pixel, grey=False):
    """pixel(x, y) gives (r, g, b), or a level when grey."""
    with open(f"{folder}/{name}", "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (b"P5" if grey else b"P6", w, h))
        for y in range(h):
            row = bytearray()
            for x in range(w):
                v = pixel(x, y)
                if grey:
                    row.append(v)
                else:
                    row.extend(v)
            f.write(row)

def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)

def hue(t):
    """A fully saturated colour around the colour wheel, t in [0, 1)."""
    t = (t % 1.0) * 6.0
    i, f = int(t), t - int(t)
    return [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][i]

def sunset(w, h):
    # A sky that darkens upwards, a sun, and rolling hills.
    sx, sy, sr = 0.68 * w, 0.42 * h, 0.09 * min(w, h)
    def px(x, y):
        hill = 0.62 * h + 0.06 * h * math.sin(x / w * 7.0) + 0.03 * h * math.sin(x / w * 23.0 + 1.0)
        if y > hill:
            d = (y - hill) / (h - hill)
            return (clamp(40 + 60 * d), clamp(110 + 80 * d * (0.5 + 0.5 * math.sin(x * 0.05))), 30)
        r2 = (x - sx) ** 2 + (y - sy) ** 2
        if r2 < sr * sr:
            return (255, 230, 90)
        t = y / hill
        glow = max(0.0, 1.0 - math.sqrt(r2) / (3 * sr))
        return (clamp(60 + 190 * t + 60 * glow), clamp(70 + 90 * t + 80 * glow), clamp(160 - 60 * t))
    return px

def wheel(w, h):
    cx, cy = w / 2, h / 2
    def px(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy) / (0.5 * min(w, h))
        if r > 1.0:
            c = 40 if ((x // 20) + (y // 20)) % 2 else 200
            return (c, c, c)
        r_, g_, b_ = hue(math.atan2(dy, dx) / (2 * math.pi))
        return (clamp(255 * (1 - r + r * r_)), clamp(255 * (1 - r + r * g_)), clamp(255 * (1 - r + r * b_)))
    return px

def bars(w, h):
    # Colour bars over a grey ramp, with fine lines that show the chroma layout.
    colours = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
               (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
    def px(x, y):
        if y < 0.6 * h:
            return colours[x * 8 // w]
        if y < 0.8 * h:
            v = clamp(255 * x / (w - 1))
            return (v, v, v)
        return (255, 0, 0) if (x // 2) % 2 else (0, 0, 255)
    return px

def rings(w, h):
    cx, cy = w / 2, h / 2
    return lambda x, y: clamp(127.5 + 127.5 * math.cos(((x - cx) ** 2 + (y - cy) ** 2) / (0.9 * w)))

write("sunset.ppm", 640, 480, sunset(640, 480))
write("wheel.ppm", 480, 480, wheel(480, 480))
write("bars.ppm", 720, 400, bars(720, 400))
write("rings.pgm", 512, 384, rings(512, 384), grey=True)
write("panorama.ppm", 1600, 1000, sunset(1600, 1000))
EOF

# One file in each layout; the panorama is large enough to be shown at half
# size, and one file has restart intervals.
cjpeg -quality 90 -sample 2x2,1x1,1x1 -outfile "$out/sunset.jpg" "$tmp/sunset.ppm"
cjpeg -quality 90 -sample 1x1,1x1,1x1 -outfile "$out/wheel-444.jpg" "$tmp/wheel.ppm"
cjpeg -quality 90 -sample 2x1,1x1,1x1 -restart 4 -outfile "$out/bars-422.jpg" "$tmp/bars.ppm"
cjpeg -quality 90 -grayscale -outfile "$out/rings-grey.jpg" "$tmp/rings.pgm"
cjpeg -quality 85 -sample 2x2,1x1,1x1 -outfile "$out/panorama.jpg" "$tmp/panorama.ppm"

echo "sample pictures in $out:"
ls "$out"

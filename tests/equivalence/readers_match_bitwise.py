#!/usr/bin/env python3
"""The fast readers of the entropy-coded data (a 9-bit look-up and a cursor
over the plain bytes ahead) must leave the decoder exactly where taking the
bits one by one leaves it.  wkrv-decode-bitwise is built with only the
bit-by-bit readers; both decode crops of real photos, whole and damaged (bytes
changed, 0xFF pairs and markers inserted), with every option, and must give
the same BMP bytes or the same message.

    readers_match_bitwise.py FAST BITWISE WORKDIR
"""
import os
import random
import subprocess
import sys

fast, bitwise, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
photos = "/usr/share/backgrounds/mate"
crops = [
    ("nature/RainDrops.jpg", "160x120+0+0", ""),
    ("nature/Dune.jpg", "160x120+0+0", ""),
    ("desktop/GreenTraditional.jpg", "96x64+0+0", ""),
    ("nature/RainDrops.jpg", "160x120+0+0", "-restart 1B -quality 95"),
    ("nature/Dune.jpg", "160x120+0+0", "-grayscale -restart 2"),
    ("nature/RainDrops.jpg", "160x120+0+0", "-progressive -restart 1B"),
    ("desktop/GreenTraditional.jpg", "96x64+0+0", "-progressive -sample 1x1,1x1,1x1"),
]
sources = []
for n, (photo, crop, recode) in enumerate(crops):
    src = os.path.join(photos, photo)
    if not os.path.exists(src):
        continue
    out = os.path.join(work, "src%d.jpg" % n)
    cmd = "jpegtran -crop %s '%s'" % (crop, src)
    if recode:
        cmd += " | djpeg -ppm | cjpeg " + recode
    if subprocess.run(cmd + " > '%s'" % out, shell=True).returncode == 0:
        sources.append(out)
if not sources:
    print("skipped: needs mate-backgrounds and libjpeg-turbo-progs")
    sys.exit(0)

rng = random.Random(20261222)
runs = differ = 0
for src in sources:
    data = open(src, "rb").read()
    for t in range(60):
        d = bytearray(data)
        for _ in range(t and rng.randint(1, 4)):
            i = rng.randrange(len(d))
            if t % 2:
                d[i] = rng.randrange(256)
            else:
                d[i:i] = bytes([0xFF, rng.choice([0, 0, 0xD0, 0xD1, 0xDC, 0xD9, 0xFF, rng.randrange(256)])])
        case = os.path.join(work, "case.jpg")
        open(case, "wb").write(d)
        for opts in (["--full"], ["--half"], ["--gray", "--full"]):
            a = subprocess.run([fast] + opts + [case, "-"], capture_output=True)
            b = subprocess.run([bitwise] + opts + [case, "-"], capture_output=True)
            runs += 1
            if (a.returncode, a.stdout, a.stderr) != (b.returncode, b.stdout, b.stderr):
                differ += 1
                keep = os.path.join(work, "differ%d.jpg" % differ)
                open(keep, "wb").write(d)
                print("differ:", src, t, opts, keep)
print("%d passed, %d failed" % (runs - differ, differ))
sys.exit(1 if differ else 0)

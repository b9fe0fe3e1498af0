#!/usr/bin/env python3
"""Every fast kernel set must decode exactly as the reference kernels: the
fast readers of the entropy-coded data (look-ups and a register over the
plain bytes ahead) must leave the decoder where taking the bits one by one
leaves it, and the fast transforms and writers must give the reference's
pixels.  wkrv-decode runs with WKRV_KERNELS=reference and with the set
under test on crops of real photos, whole and damaged (bytes changed, 0xFF
pairs and markers inserted), and on the named fuzz seeds and the test
fixtures, with every option, and must give the same BMP bytes or the same
message.

    kernels_match_reference.py WKRV-DECODE SET THREADS WORKDIR

The set under test decodes with THREADS threads, the reference with one: a
decode across cores must give the same bytes too.  WKRV_EMULATOR, where set,
is the command that runs WKRV-DECODE (a cross build's qemu-user).  Where the
processor cannot run SET, or the photos or tools are missing, it exits with
77: skipped.
"""
import glob
import os
import random
import shlex
import subprocess
import sys

SKIPPED = 77
tool, kernel_set, threads, work = sys.argv[1:5]
decoder = shlex.split(os.environ.get("WKRV_EMULATOR", "")) + [tool]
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
probe = subprocess.run(decoder + ["--full", "/dev/null", "-"], capture_output=True,
                       env=dict(os.environ, WKRV_KERNELS=kernel_set))
if probe.returncode == 2:
    print("skipped: this processor cannot run the %s kernels" % kernel_set)
    sys.exit(SKIPPED)
if not sources:
    print("skipped: needs mate-backgrounds and libjpeg-turbo-progs")
    sys.exit(SKIPPED)

runs = differ = 0


def check(case, label):
    """The set under test against the reference on one file, every option."""
    global runs, differ
    for opts in (["--full"], ["--half"], ["--gray", "--full"], ["--scale", "1/4"],
                 ["--scale", "1/8"]):
        a = subprocess.run(decoder + opts + [case, "-"], capture_output=True,
                           env=dict(os.environ, WKRV_KERNELS=kernel_set, WKRV_THREADS=threads))
        b = subprocess.run(decoder + opts + [case, "-"], capture_output=True,
                           env=dict(os.environ, WKRV_KERNELS="reference", WKRV_THREADS="1"))
        runs += 1
        if (a.returncode, a.stdout, a.stderr) != (b.returncode, b.stdout, b.stderr):
            differ += 1
            keep = os.path.join(work, "differ%d.jpg" % differ)
            open(keep, "wb").write(open(case, "rb").read())
            print("differ:", label, opts, keep)


rng = random.Random(20261222)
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
        check(case, "%s %d" % (src, t))
# The named fuzz seeds and the test fixtures, whole.
here = os.path.dirname(os.path.abspath(__file__))
for pattern in ("../fuzz/corpus/*.jpg", "../data/*/*.jpg"):
    for f in sorted(glob.glob(os.path.join(here, pattern))):
        check(f, f)
print("%d passed, %d failed" % (runs - differ, differ))
sys.exit(1 if differ else 0)

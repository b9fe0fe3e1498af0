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
    # Progressive files whose scans go across the threads: a taller picture
    # (more rows for each scan to follow the one before by), restart
    # intervals in every scan, and a script of many small scans (DC scans
    # of one component, bands cut small, refinements several bits deep).
    ("nature/Dune.jpg", "240x320+0+0", "-progressive"),
    ("nature/RainDrops.jpg", "160x120+0+0", "-progressive -sample 2x1,1x1,1x1 -restart 3"),
    ("nature/Dune.jpg", "200x136+0+0", "-scans %(scans)s"),
    ("nature/RainDrops.jpg", "128x96+0+0", "-sample 1x1,1x1,1x1 -scans %(scans)s -restart 1"),
]
scans = os.path.join(work, "many-scans.txt")
open(scans, "w").write("""0: 0 0 0 2; 1: 0 0 0 2; 2: 0 0 0 2;
0: 1 2 0 3; 0: 3 9 0 3; 0: 10 63 0 2; 1: 1 63 0 1; 2: 1 5 0 1; 2: 6 63 0 1;
0 1 2: 0 0 2 1; 0: 1 2 3 2; 0: 3 9 3 2; 0: 1 63 2 1; 0: 1 63 1 0;
0 1 2: 0 0 1 0; 1: 1 63 1 0; 2: 1 63 1 0;
""")
sources = []
for n, (photo, crop, recode) in enumerate(crops):
    src = os.path.join(photos, photo)
    if not os.path.exists(src):
        continue
    out = os.path.join(work, "src%d.jpg" % n)
    cmd = "jpegtran -crop %s '%s'" % (crop, src)
    if recode:
        cmd += " | djpeg -ppm | cjpeg " + recode % {"scans": scans}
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

def scan_data(data):
    """The offsets of each scan's entropy-coded data and of its end."""
    starts = []
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF or data[i + 1] in (0x00, 0xFF) or 0xD0 <= data[i + 1] <= 0xD7:
            i += 1
            continue
        if data[i + 1] == 0xD9:
            break
        length = data[i + 2] * 256 + data[i + 3]
        if data[i + 1] == 0xDA:
            starts.append(i + 2 + length)
        i += 2 + length
    ends = []
    for a in starts:
        e = a
        while e + 1 < len(data) and not (data[e] == 0xFF and data[e + 1] not in (0x00, 0xFF)
                                         and not 0xD0 <= data[e + 1] <= 0xD7):
            e += 1
        ends.append(e)
    return list(zip(starts, ends))


# Damage where the scans decoded across threads meet it: each scan of a
# progressive file cut short, or with one byte of its data changed (a code
# that matches nothing, a run past the band, bits of the scans after it
# read out of step), so that the frame is decoded once more in one thread.
for src in sources:
    data = open(src, "rb").read()
    if data[2:].find(b"\xff\xc2") < 0:
        continue
    for n, (a, e) in enumerate(scan_data(data)):
        middle = (a + e) // 2
        for label, d in (("cut", data[:middle]),
                         ("byte", data[:middle] + bytes([data[middle] ^ 0x5A]) + data[middle + 1:])):
            if label == "byte" and data[middle] in (0x00, 0xFF):
                continue
            case = os.path.join(work, "case.jpg")
            open(case, "wb").write(d)
            check(case, "%s scan %d %s" % (src, n, label))
# The named fuzz seeds and the test fixtures, whole.
here = os.path.dirname(os.path.abspath(__file__))
for pattern in ("../fuzz/corpus/*.jpg", "../data/*/*.jpg"):
    for f in sorted(glob.glob(os.path.join(here, pattern))):
        check(f, f)
print("%d passed, %d failed" % (runs - differ, differ))
sys.exit(1 if differ else 0)

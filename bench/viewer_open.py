#!/usr/bin/env python3
"""The viewer's time from choosing a file in the File Open dialog to the
picture painted: build/wkrv under Xvfb (no window manager), driven with
xdotool.  Each run types the photo's path in the dialog and takes the time
when Return is sent; the picture counts as painted once the top-left 32 x 32
pixels of the client area are those of the BMP that wkrv-decode writes for
the same file at the same size (the viewer's Auto size), read straight from
the X server every 2 ms.  Between runs a small picture is opened, so that
each run starts from another picture on the screen.

    bench/viewer_open.py [-n RUNS] [--wkrv BUILD/wkrv ...] PHOTO.jpg

Several --wkrv programs (for example the build of an earlier commit) are
measured in turn, each in a viewer of its own, and the medians printed.
"""
import argparse
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
import e2e_xvfb as e2e  # noqa: E402  (the end-to-end test's X session)

CORNER = 32


class Grab:
    """Pixels of the root window through XGetImage: rows of RGB bytes."""

    class Funcs(ctypes.Structure):
        _fields_ = [(n, ctypes.c_void_p) for n in
                    ("create", "destroy", "get_pixel", "put_pixel", "sub_image", "add_pixel")]

    class XImage(ctypes.Structure):
        pass

    XImage._fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                       ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                       ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                       ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                       ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                       ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                       ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p), ("f", Funcs)]

    def __init__(self, display, root):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        self.root = root
        self.destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(self.XImage))

    def rows(self, x, y, w, h):
        p = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, ~0 & 0xFFFFFFFF, 2)  # ZPixmap
        im = p.contents
        assert im.bits_per_pixel == 32, "needs a 24-bit screen"
        raw = ctypes.string_at(im.data, im.bytes_per_line * h)
        out = []
        for r in range(h):
            line = raw[r * im.bytes_per_line:r * im.bytes_per_line + 4 * w]
            out.append(b"".join(bytes((line[i + 2], line[i + 1], line[i])) for i in range(0, 4 * w, 4)))
        self.destroy(im.f.destroy)(p)
        return out


def measure(wkrv, decode, photo, small, runs, tmp):
    s = e2e.Session(tmp)
    try:
        out = os.path.join(tmp, "want.bmp")
        subprocess.run([decode, photo, out], check=True)  # the Auto size, as the viewer's
        want = e2e.picture_part(e2e.bmp_rgb(out), 0, 0, CORNER, CORNER)
        log = open(os.path.join(tmp, "wkrv.log"), "a")
        prog = subprocess.Popen([os.path.abspath(wkrv)], env=s.env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        s.procs.append(prog)
        main_id = e2e.wait_for(lambda: next((w for w, n in s.windows().items() if n == "WinKRV"), None),
                               "the main window")
        x0, y0, _, _ = s.geometry(main_id)
        s.x("xdotool", "mousemove", str(x0 + 100), str(y0 + 100))
        s.x("xdotool", "windowfocus", "--sync", str(main_id), check_rc=False)
        grab = Grab(s.env["DISPLAY"], s.root)
        times = []

        def choose(path):
            s.menu("f", "o")
            e2e.wait_for(lambda: any(n == "Open" for w, n in s.windows().items() if w != main_id),
                         "the Open dialog")
            s.type(path)
            time.sleep(0.2)
            t0 = time.monotonic()
            s.x("xdotool", "key", "Return")
            return t0

        for _ in range(runs):
            choose(small)
            e2e.wait_for(lambda: os.path.basename(small) in s.x("xdotool", "getwindowname", str(main_id)),
                         "the small picture")
            time.sleep(0.3)
            # Without a window manager the window keeps its top-left corner
            # when it is fitted to the new picture.
            gx, gy, _, _ = s.geometry(main_id)
            t0 = choose(photo)
            while True:
                if grab.rows(gx, gy + e2e.MENU_H, CORNER, CORNER) == want:
                    break
                if time.monotonic() - t0 > 30:
                    raise e2e.Failure("the picture was never painted")
                time.sleep(0.002)
            times.append(time.monotonic() - t0)
        return times
    finally:
        s.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=5)
    ap.add_argument("--wkrv", action="append")
    ap.add_argument("--decode", default=os.path.join(HERE, "..", "build", "wkrv-decode"))
    ap.add_argument("photo")
    args = ap.parse_args()
    programs = args.wkrv or [os.path.join(HERE, "..", "build", "wkrv")]
    tmp = tempfile.mkdtemp(prefix="wkrv-open-")
    small = os.path.join(tmp, "small.jpg")
    subprocess.run(f"djpeg -scale 1/8 '{args.photo}' | cjpeg -outfile '{small}'", shell=True, check=True)
    print(f"{'program':40} {'median ms':>10} {'min ms':>8}  runs")
    for wkrv in programs:
        t = measure(wkrv, args.decode, os.path.abspath(args.photo), small, args.n, tmp)
        print(f"{wkrv:40} {1000 * statistics.median(t):10.0f} {1000 * min(t):8.0f}  "
              + " ".join(f"{1000 * x:.0f}" for x in t), flush=True)


if __name__ == "__main__":
    main()

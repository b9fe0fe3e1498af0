#!/usr/bin/env python3
"""The cross-built viewer under its emulator: it starts under Xvfb with a
photo on its command line and shows it, pixel for pixel the picture that
the same build's wkrv-decode writes.  The waits are long, as an emulated
program's are; the full run of e2e_xvfb.py stays with native builds.

    emulated_viewer.py --wkrv WKRV --decode WKRV-DECODE -- EMULATOR [ARGS...]
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_xvfb import (MENU_H, PHOTO, Failure, Session, bmp_rgb, check,  # noqa: E402
                      first_difference, picture_part, region, wait_for)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wkrv", required=True)
    ap.add_argument("--decode", required=True)
    ap.add_argument("emulator", nargs="+")
    args = ap.parse_args()
    if not os.path.exists(PHOTO):
        print("skipped: no", PHOTO)
        return 77
    tmp = tempfile.mkdtemp(prefix="wkrv-emulated-")
    bmp = os.path.join(tmp, "photo.bmp")
    # Auto size, as the viewer's default: the photo is wider than 1100.
    subprocess.run([*args.emulator, args.decode, "--half", PHOTO, bmp], check=True, timeout=300)
    pic = bmp_rgb(bmp)
    s = Session(tmp)
    try:
        prog = subprocess.Popen([*args.emulator, os.path.abspath(args.wkrv), PHOTO], env=s.env,
                                stdin=subprocess.DEVNULL)
        s.procs.append(prog)
        want = f"WinKRV <{os.path.basename(PHOTO)} {pic[0]}x{pic[1]} 411> shrinked 2x"

        def shown():
            if prog.poll() is not None:
                raise Failure(f"the viewer ended with status {prog.returncode}")
            return next((w for w, n in s.windows().items() if n == want), None)
        wid = wait_for(shown, f"a window titled {want!r}", timeout=240)
        check(True, f"the window is titled {want!r}")
        x, y, w, h = s.geometry(wid)
        cw, ch = min(w, pic[0]), min(h - MENU_H, pic[1])
        last = [None]

        def same():
            got = region(s.screenshot(), x, y + MENU_H, cw, ch)
            expect = picture_part(pic, 0, 0, cw, ch)
            last[0] = first_difference(got, expect)
            return got == expect
        try:
            wait_for(same, "the picture in the client area", timeout=120)
        except Failure as e:
            raise Failure(f"{e}: {last[0]}") from None
        check(True, f"the client area shows the decoded picture ({cw} x {ch})")
        s.x("xdotool", "mousemove", str(x + 100), str(y + 100))
        s.x("xdotool", "windowfocus", "--sync", str(wid), check_rc=False)
        s.key("alt+F4")
        check(prog.wait(timeout=120) == 0, "Alt+F4 ends the program with status 0")
    except Failure as e:
        print("FAILED:", e, flush=True)
        return 1
    finally:
        s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The viewer as a user runs it: build/wkrv on a real X server (Xvfb), driven
with xdotool through its menus by keyboard and mouse, checked by its window
title, its window's place and size and screenshots of its client area, pixel
for pixel against the BMP that wkrv-decode writes for the same file and
options.  A message box's text and caption are read from the text properties
_WKRV_TEXT and _WKRV_CAPTION that the viewer sets on the box's window.

It runs without a window manager, where the program's X window is its outer
window (menu bar, client area, scroll bars), placed where the program puts
it; and under each window manager of WINDOW_MANAGERS that is installed
(openbox, fluxbox, twm), which frame the window: the frame's top-left corner
is where the program puts the window, the caption is on the screen, and (under
openbox) a restart of the window manager or a switch of desktops leaves the
window Normal.  Each run gives the viewer an empty HOME, which must stay
empty.  WKRV_E2E_ONLY=NAME runs under that window manager alone.

    e2e_xvfb.py --wkrv build/wkrv --decode build/wkrv-decode
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
PHOTO = "/usr/share/backgrounds/mate/nature/RainDrops.jpg"  # baseline, 1920 x 1200, 411

SCREEN_W, SCREEN_H = 1280, 1024


class WindowManager:
    """A window manager the viewer runs under: how it starts, whether it
    names itself on the root window (EWMH) and so knows desktops and
    fullscreen, and how it restarts in place (None: it cannot)."""

    def __init__(self, name, argv, ewmh, restart, toolbar=False):
        self.name, self.argv, self.ewmh, self.restart = name, argv, ewmh, restart
        self.toolbar = toolbar  # it maps an unframed toolbar once it runs


WINDOW_MANAGERS = [
    WindowManager("openbox", ["openbox", "--sm-disable"], True, ["openbox", "--restart"]),
    WindowManager("fluxbox", ["fluxbox"], True, None, toolbar=True),
    WindowManager("twm", ["twm"], False, None),
]
# The FLTK backend's sizes: menu bar height and scroll bar thickness; the
# window manager's frame and caption count 0 (GetSystemMetrics answers so).
MENU_H = 25
BAR = 17


class Failure(Exception):
    pass


class NoWindow(Failure):
    """The viewer's main window never showed, or not at its first place:
    said with what the X server and the processes looked like then."""


def check(cond, what):
    if not cond:
        raise Failure(what)
    print("ok:", what, flush=True)


def main_window(s, prog):
    """The viewer's main window once it is mapped.  A loaded machine (the
    whole suite in parallel) can take a while to start a program under a
    window manager; a program that ended first is said so."""
    def found():
        if prog.poll() is not None:
            raise Failure(f"the viewer ended with status {prog.returncode} before its window showed")
        return next((w for w, n in s.windows().items() if n == "WinKRV"), None)
    try:
        return wait_for(found, "the main window", timeout=45)
    except Failure as e:
        if prog.poll() is not None:
            raise
        raise NoWindow(f"{e}; {s.describe(prog)}") from None


def wait_for(pred, what, timeout=15.0):
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.05)


# ---------------------------------------------------------------- pictures

def parse_ppm(data):
    """A binary PPM (P6, maxval 255): (width, height, rgb bytes)."""
    fields, pos = [], 2
    assert data[:2] == b"P6", "not a PPM"
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(data[start:pos]))
    w, h, maxval = fields
    assert maxval == 255, "not an 8-bit PPM"
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def xprop_text(out):
    """The string value of one property as xprop prints it (name = "..."),
    its escapes undone; None if the window has no such property."""
    if "=" not in out:
        return None
    v = out.split("=", 1)[1].strip()
    if len(v) < 2 or v[0] != '"' or v[-1] != '"':
        return None
    v, r, i = v[1:-1], [], 0
    while i < len(v):
        c = v[i]
        if c == "\\" and i + 1 < len(v):
            n = v[i + 1]
            if n == "n":
                r.append("\n")
            elif n in "01234567":
                j = i + 1
                while j < len(v) and j < i + 4 and v[j] in "01234567":
                    j += 1
                r.append(chr(int(v[i + 1:j], 8)))
                i = j
                continue
            else:
                r.append(n)
            i += 2
            continue
        r.append(c)
        i += 1
    return "".join(r)


def bmp_rgb(path):
    """The 8-bit BMP of wkrv-decode through its colour table: (w, h, rgb rows
    top first)."""
    with open(path, "rb") as f:
        b = f.read()
    assert b[:2] == b"BM"
    off = int.from_bytes(b[10:14], "little")
    hdr = 14
    size = int.from_bytes(b[hdr:hdr + 4], "little")
    w = int.from_bytes(b[hdr + 4:hdr + 8], "little", signed=True)
    h = int.from_bytes(b[hdr + 8:hdr + 12], "little", signed=True)
    bits = int.from_bytes(b[hdr + 14:hdr + 16], "little")
    assert bits == 8 and h > 0
    table = b[hdr + size:off]
    lut = [bytes((table[i * 4 + 2], table[i * 4 + 1], table[i * 4])) for i in range(len(table) // 4)]
    stride = (w + 3) // 4 * 4
    rows = []
    for y in range(h - 1, -1, -1):  # stored bottom-up
        row = b[off + y * stride:off + y * stride + w]
        rows.append(b"".join(lut[i] for i in row))
    return w, h, rows


def jpeg_layout(path):
    """(width, height, layout name) from the file's SOF0 header."""
    with open(path, "rb") as f:
        b = f.read()
    i = 2
    while i < len(b) - 9:
        if b[i] != 0xFF:
            i += 1
            continue
        m = b[i + 1]
        if m == 0xC0:
            y = int.from_bytes(b[i + 5:i + 7], "big")
            x = int.from_bytes(b[i + 7:i + 9], "big")
            nf = b[i + 9]
            if nf == 1:
                return x, y, " Y "
            hv = b[i + 11]
            return x, y, {0x22: "411", 0x21: "422", 0x11: "444"}[hv]
        i += 2 + int.from_bytes(b[i + 2:i + 4], "big")
    raise Failure(path + " has no baseline frame header")


# ---------------------------------------------------------------- the X server

class CursorWatch:
    """The pointer's cursor on the X server, read through XFIXES: its shape
    (width, height, hot spot), and a record of every shape it takes while
    recording, sampled every few milliseconds."""

    class Image(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                    ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                    ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                    ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.c_void_p),
                    ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]

    def __init__(self, display):
        x11, xfixes = ctypes.util.find_library("X11"), ctypes.util.find_library("Xfixes")
        if not x11 or not xfixes:
            raise OSError("no libX11 or libXfixes")
        self.x11, self.xfixes = ctypes.CDLL(x11), ctypes.CDLL(xfixes)
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(self.Image)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise OSError("cannot open " + display)
        self.seen, self.thread, self.stop = [], None, False

    def shape(self):
        p = self.xfixes.XFixesGetCursorImage(self.dpy)
        c = p.contents
        shape = (c.width, c.height, c.xhot, c.yhot)
        self.x11.XFree(p)
        return shape

    def record(self):
        """From now on, every change of the cursor shown: the X server tells
        each one (XFixes CursorNotify events, queued however slow this
        process is), so that none goes unseen however short it shows."""
        if not hasattr(self, "event_base"):
            base, err = ctypes.c_int(), ctypes.c_int()
            self.xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                         ctypes.c_void_p]
            if not self.xfixes.XFixesQueryExtension(self.dpy, ctypes.byref(base),
                                                    ctypes.byref(err)):
                raise OSError("no XFIXES extension")
            self.event_base = base.value
            self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
            self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            self.xfixes.XFixesSelectCursorInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                            ctypes.c_ulong]
            self.x11.XPending.argtypes = [ctypes.c_void_p]
            self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
            self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            # XFixesDisplayCursorNotifyMask
            self.xfixes.XFixesSelectCursorInput(self.dpy, self.x11.XDefaultRootWindow(self.dpy), 1)
        self.x11.XSync(self.dpy, 1)  # what came before the recording is not part of it
        self.changes, self.seen, self.stop = 0, [self.shape()], False
        event = ctypes.create_string_buffer(192)  # an XEvent

        def run():
            while not self.stop:
                while self.x11.XPending(self.dpy):
                    self.x11.XNextEvent(self.dpy, event)
                    # XFixesCursorNotify, the extension's second event
                    if ctypes.c_int.from_buffer(event).value == self.event_base + 1:
                        self.changes += 1
                        c = self.shape()
                        if self.seen[-1] != c:
                            self.seen.append(c)
                time.sleep(0.002)
        self.thread = threading.Thread(target=run)
        self.thread.start()

    def recorded(self):
        """The shapes seen, and how many changes the server told."""
        time.sleep(0.05)
        self.stop = True
        self.thread.join()
        return self.seen, self.changes


class XQuery:
    """Window tree and attributes straight from the X server (libX11)."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                    ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.POINTER(self.Attributes)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        # A window that goes away between two calls is no failure.
        self.errors = 0

        def counted(d, e):
            self.errors += 1
            return 0
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(counted)
        self.x11.XSetErrorHandler(ctypes.cast(self.handler, ctypes.c_void_p))
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure("cannot open " + display)

    def tree(self, wid):
        """(root, parent, children) of a window."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.dpy, wid, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(n)):
            return 0, 0, []
        children = [kids[i] for i in range(n.value)]
        if kids:
            self.x11.XFree(kids)
        return root.value, parent.value, children

    def redirected(self, wid):
        """Whether another client holds SubstructureRedirect on the window:
        selecting it ourselves then fails with BadAccess."""
        self.errors = 0
        self.x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XSelectInput(self.dpy, wid, 1 << 20)  # SubstructureRedirectMask
        self.x11.XSync(self.dpy, 0)
        held = self.errors > 0
        if not held:
            self.x11.XSelectInput(self.dpy, wid, 0)
            self.x11.XSync(self.dpy, 0)
        return held

    def attributes(self, wid):
        a = self.Attributes()
        if not self.x11.XGetWindowAttributes(self.dpy, wid, ctypes.byref(a)):
            return None
        return a

    def frame(self, wid):
        """The child of the root that holds the window (the window itself
        without a window manager)."""
        while True:
            root, parent, _ = self.tree(wid)
            if parent in (0, root):
                return wid
            wid = parent

    def unframed(self, root):
        """Mapped override-redirect windows on the root."""
        return [w for w in self.tree(root)[2] if (a := self.attributes(w)) and a.override_redirect
                and a.map_state == 2]

    def menus(self, root, ignore=()):
        """Mapped override-redirect windows (menu pop-ups) but those in
        ignore: (x, y, w, h) each."""
        found = []
        for w in self.tree(root)[2]:
            if w in ignore:
                continue
            a = self.attributes(w)
            # (fluxbox's frames are unframed windows too, but hold a window)
            if a and a.override_redirect and a.map_state == 2 and a.width > 1 and a.height > 1 \
                    and not self.tree(w)[2]:
                found.append((a.x, a.y, a.width, a.height))
        return found


class Session:
    def __init__(self, tmp, wm=None, dpi=None):
        self.tmp = tmp
        self.procs = []
        self.wm = wm
        self.not_menus = set()
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-nolisten", "tcp", "-noreset"] + (["-dpi", str(dpi)] if dpi else []),
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "xvfb.log"), "w"))
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number)
        info = self.x("xwininfo", "-root")
        self.root = int(info.split("Window id:")[1].split()[0], 16)
        self.xq = XQuery(self.env["DISPLAY"])
        # The viewer's HOME: empty, and to stay so.
        self.home = tempfile.mkdtemp(prefix="home-", dir=tmp)
        self.env["HOME"] = self.home
        if wm:
            try:
                self.start_wm()
            except Failure:
                self.close()  # the X server and window manager go with the session
                raise

    def start_wm(self):
        """The window manager, with a HOME of its own; running once it holds
        the root window's redirection (the one thing every window manager
        does)."""
        wm_env = dict(self.env, HOME=os.path.join(self.tmp, "wm-home-" + self.wm.name))
        os.makedirs(wm_env["HOME"], exist_ok=True)
        self.wm_proc = subprocess.Popen(self.wm.argv, env=wm_env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.tmp, "wm.log"), "w"))
        self.procs.append(self.wm_proc)
        self.wm_env = wm_env
        try:
            wait_for(lambda: self.xq.redirected(self.root), "the window manager to start", timeout=30)
        except Failure as e:
            # A window manager started while the whole suite loads the
            # machine has been seen not to take the root window in time,
            # where the next start went through: said, with its state and
            # log, and tried once more in a new session.
            rc = self.wm_proc.poll()
            with open(os.path.join(self.tmp, "wm.log"), errors="replace") as f:
                log = f.read()[-400:]
            state = "still running" if rc is None else f"ended with status {rc}"
            raise NoWindow(f"{e}: {self.wm.name} {state}, its log {log!r}") from None
        if self.wm.ewmh:
            wait_for(lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                    check_rc=False), "the window manager to name itself")
        # The window manager's own unframed windows (fluxbox's toolbar) are
        # no menus of the viewer.
        if self.wm.toolbar:
            wait_for(lambda: self.xq.unframed(self.root), "the window manager's toolbar")
        self.not_menus = set(self.xq.tree(self.root)[2])

    def wm_state(self, wid):
        out = self.x("xprop", "-id", str(wid), "WM_STATE", check_rc=False)
        for line in out.splitlines():
            if "window state:" in line:
                return line.split(":", 1)[1].strip()
        return None

    def x(self, *cmd, check_rc=True):
        p = subprocess.run(list(cmd), env=self.env, capture_output=True, timeout=30)
        if check_rc and p.returncode != 0:
            raise Failure(f"{cmd}: {p.stderr.decode(errors='replace')}")
        return p.stdout.decode(errors="replace")

    def key(self, *keys):
        for k in keys:
            self.x("xdotool", "key", "--clearmodifiers", k)
            time.sleep(0.15)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "30", text)

    def popups(self):
        """How many menu pop-ups are on screen."""
        return len(self.xq.menus(self.root, self.not_menus))

    def menu(self, popup, item):
        """Alt + the pop-up's access letter, then the item's, once the pop-up
        is on screen."""
        wait_for(lambda: self.popups() == 0,
                 lambda: f"the last menu to close ({self.xq.menus(self.root, self.not_menus)} open)",
                 timeout=5)
        for _ in range(3):
            self.key("alt+" + popup)
            try:
                wait_for(lambda: self.popups() > 0, "the menu to open", timeout=5)
                break
            except Failure:
                continue
        else:
            raise Failure("Alt+" + popup + " opens no menu")
        self.key(item)

    def windows(self):
        """Visible top-level windows of the program: id -> name."""
        out = self.x("xdotool", "search", "--onlyvisible", "--class", "wkrv", check_rc=False)
        found = {}
        for line in out.split():
            name = self.x("xdotool", "getwindowname", line, check_rc=False).rstrip("\n")
            found[int(line)] = name
        return found

    def geometry(self, wid):
        info = self.x("xwininfo", "-id", str(wid))
        g = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    g[key] = int(line.split(":")[1])
        return g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"]

    def frame_geometry(self, wid):
        """The window manager's frame around the window: x, y, width, height."""
        a = self.xq.attributes(self.xq.frame(wid))
        return a.x, a.y, a.width, a.height

    def screenshot(self):
        p = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                           capture_output=True, timeout=30)
        if p.returncode != 0:
            raise Failure("import: " + p.stderr.decode(errors="replace"))
        return parse_ppm(p.stdout)

    def describe(self, prog):
        """The viewer's and the window manager's process states and the
        windows of the X server, for a failure to show a window."""
        def state(p):
            try:
                with open(f"/proc/{p.pid}/stat") as f:
                    st = f.read().rsplit(")", 1)[1].split()[0]
                with open(f"/proc/{p.pid}/wchan") as f:
                    return f"pid {p.pid} state {st} waiting in {f.read() or '-'}"
            except OSError as e:
                return f"pid {p.pid}: {e}"
        tree = self.x("xwininfo", "-root", "-tree", check_rc=False)
        ours = [line.strip() for line in tree.splitlines() if "wkrv" in line.lower()]
        clients = self.x("xprop", "-root", "_NET_CLIENT_LIST", check_rc=False).strip()
        wm = state(self.wm_proc) if self.wm else "no window manager"
        return (f"viewer {state(prog)}; window manager {wm}; "
                f"{clients or 'no client list'}; windows named for the viewer: {ours}")

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()


def region(shot, x, y, w, h):
    sw, sh, px = shot
    rows = []
    for r in range(y, y + h):
        rows.append(px[(r * sw + x) * 3:(r * sw + x + w) * 3])
    return rows


def picture_part(pic, x0, y0, w, h):
    return [row[x0 * 3:(x0 + w) * 3] for row in pic[2][y0:y0 + h]]


def enlarged(pic, f):
    """The picture with each pixel repeated f x f times."""
    w, h, rows = pic
    big = []
    for row in rows:
        line = b"".join(row[x * 3:x * 3 + 3] * f for x in range(w))
        big.extend([line] * f)
    return w * f, h * f, big


def first_difference(a, b):
    for y, (ra, rb) in enumerate(zip(a, b)):
        if ra != rb:
            for x in range(0, min(len(ra), len(rb)), 3):
                if ra[x:x + 3] != rb[x:x + 3]:
                    return f"first difference at ({x // 3}, {y}): screen {ra[x:x + 3].hex()}, picture {rb[x:x + 3].hex()}"
            return f"rows {y} differ in length"
    return "different row count" if len(a) != len(b) else None


# ---------------------------------------------------------------- the test

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wkrv", required=True)
    ap.add_argument("--decode", required=True)
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="wkrv-e2e-")
    folder = os.path.join(tmp, "samples")
    subprocess.run([os.path.join(SOURCE, "tools", "make-samples.sh"), folder], check=True,
                   stdout=subprocess.DEVNULL)
    if os.path.exists(PHOTO):
        photo = os.path.join(folder, os.path.basename(PHOTO))
        shutil.copy(PHOTO, photo)
    else:
        print("note: no", PHOTO, "- using the made panorama instead", flush=True)
        photo = os.path.join(folder, "panorama.jpg")
    with open(photo, "rb") as f:
        data = f.read()
    broken = os.path.join(folder, "broken.jpg")
    with open(broken, "wb") as f:
        f.write(data[:len(data) // 2])
    # A name in capitals: the dialog's "*.jpg" matches it as the old file
    # system did, without regard to letter case.
    caps = os.path.join(folder, "WHEEL-444.JPG")
    shutil.copy(os.path.join(folder, "wheel-444.jpg"), caps)

    def decode(out, *options, source=photo):
        path = os.path.join(tmp, out)
        subprocess.run([args.decode, *options, source, path], check=True)
        return bmp_rgb(path)

    X, Y, layout = jpeg_layout(photo)
    auto_half = X > 1100 or Y > 900
    name = os.path.basename(photo)

    # A 16 x 16 picture and a second file in another folder, and a file with
    # a name that is not ASCII, for the command line.
    other = os.path.join(tmp, "other")
    os.makedirs(other)
    tiny = os.path.join(other, "tiny16.jpg")
    with open(os.path.join(tmp, "tiny.ppm"), "wb") as f:
        f.write(b"P6\n16 16\n255\n" +
                b"".join(bytes((x * 16, y * 16, 128)) for y in range(16) for x in range(16)))
    subprocess.run(["cjpeg", "-sample", "1x1,1x1,1x1", "-outfile", tiny, os.path.join(tmp, "tiny.ppm")],
                   check=True)
    # Listed although its ending is not .jpg: typing the start of its name
    # completes it.
    second = os.path.join(other, "second.JPEG")
    shutil.copy(os.path.join(folder, "sunset.jpg"), second)
    named = os.path.join(other, "tiny-caf\u00e9.jpg")
    shutil.copy(tiny, named)

    # ---- the command line without a display
    no_display = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    for argv, rc, out, err in [(["--help"], 0, "usage: wkrv [FILE.jpg]\n\nkeys:\n", ""),
                               (["--version"], 0, "wkrv (WinKRV) 1.0\n", ""),
                               (["--bogus"], 2, "", "usage: wkrv [FILE.jpg]\n"),
                               (["a.jpg", "b.jpg"], 2, "", "usage: wkrv [FILE.jpg]\n")]:
        p = subprocess.run([args.wkrv, *argv], env=no_display, capture_output=True, text=True,
                           timeout=30)
        # --help goes on with the keys, one a line.
        got = p.stdout[:len(out)] if argv == ["--help"] else p.stdout
        check((p.returncode, got, p.stderr) == (rc, out, err) and
              (argv != ["--help"] or all(k in p.stdout for k in ("Space", "BackSpace", "F11", "Escape", "Alt+F4"))),
              f"wkrv {' '.join(argv)}: status {rc}, {out or err!r} ({p.returncode}, {p.stdout or p.stderr!r})")

    sizes = {}

    def run(s):
        log = open(os.path.join(tmp, "wkrv.log"), "a")
        prog = subprocess.Popen([os.path.abspath(args.wkrv)], cwd=folder, env=s.env, stdout=log,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        s.procs.append(prog)

        main_id = main_window(s, prog)
        def placed():
            """The window as the program sees it: its frame's top-left corner
            and the size of its X window (menu bar, client area, bars)."""
            fx, fy, _, _ = s.frame_geometry(main_id)
            return (fx, fy) + s.geometry(main_id)[2:]

        if s.wm:
            # fluxbox may read the window's first hints (FLTK's static
            # gravity) before the program's own (north-west) replace them,
            # and keep the client where it was put: a fault of the first
            # start that a new session does not repeat.  Said, and started
            # once more as a window that never shows is.
            try:
                wait_for(lambda: placed() == (10, 10, 320, 240),
                         lambda: f"the window at (10, 10), 320 x 240, not {placed()}")
            except Failure as e:
                raise NoWindow(str(e)) from e
        x0, y0, ww, wh = s.geometry(main_id)
        check(placed() == (10, 10, 320, 240),
              f"the window starts at (10, 10), 320 x 240 ({placed()})")
        if s.wm:
            fx, fy, fw, fh = s.frame_geometry(main_id)
            check(fx >= 0 and fy >= 0 and y0 - fy > 10 and fw >= ww,
                  f"the frame ({fx}, {fy}, {fw} x {fh}) with its caption is on the screen")
            caption = region(s.screenshot(), fx, fy, fw, y0 - fy)
            check(len({row[i:i + 3] for row in caption for i in range(0, len(row), 3)}) > 2,
                  "the caption is drawn (title text on the title bar)")
            check(s.wm_state(main_id) == "Normal", "the window is Normal")
        s.x("xdotool", "mousemove", str(x0 + 100), str(y0 + 100))
        s.x("xdotool", "windowfocus", "--sync", str(main_id), check_rc=False)

        def title():
            return s.x("xdotool", "getwindowname", str(main_id)).rstrip("\n")

        def dialog(want, timeout=15.0):
            return wait_for(lambda: next((w for w, n in s.windows().items()
                                          if w != main_id and want(n)), None),
                            "a dialog window", timeout)

        def about_round_trip():
            """Help > About, then OK: the program has handled all before."""
            s.menu("h", "a")
            about = dialog(lambda n: not n.startswith("WinKRV"))
            size = s.geometry(about)[2:]
            s.key("Return")
            wait_for(lambda: about not in s.windows(), "the About box to close")
            return size

        def open_file(typed):
            s.menu("f", "o")
            dialog(lambda n: n == "Open")
            s.type(typed)
            s.key("Return")

        def client_matches(pic, dx, dy, cw, ch):
            """The client area at the window's current place shows pic from
            (dx, dy) on, over cw x ch pixels."""
            gx, gy, _, _ = s.geometry(main_id)
            want = picture_part(pic, dx, dy, cw, ch)
            got = region(s.screenshot(), gx, gy + MENU_H, cw, ch)
            return got == want, lambda: first_difference(got, want)

        def wait_shows(pic, dx, dy, cw, ch, what):
            last = [None]

            def ok():
                same, why = client_matches(pic, dx, dy, cw, ch)
                last[0] = why
                return same
            try:
                wait_for(ok, what, timeout=20)
            except Failure:
                raise Failure(what + ": " + (last[0]() or "?"))
            check(True, what)

        # ---- File > Open...: the dialog lists the current directory, and
        # "*.jpg" lists WHEEL-444.JPG, so that typing the start of its name
        # completes it.
        open_file("WHEEL-")
        wheel = decode("wheel.bmp", source=caps)
        want = f"WinKRV <WHEEL-444.JPG {wheel[0]}x{wheel[1]} 444>"
        wait_for(lambda: title() == want, "the title " + repr(want))
        check(title() == want, "title " + repr(want))
        wait_for(lambda: placed() == (10, 10, wheel[0], wheel[1] + MENU_H), "the refitted window", 10)
        check(placed() == (10, 10, wheel[0], wheel[1] + MENU_H),
              "the window fits the picture and keeps its top-left corner at (10, 10)")
        wait_shows(wheel, 0, 0, wheel[0], wheel[1], "the client area shows WHEEL-444.JPG exactly")

        # ---- the keys beyond the menus: the folder in natural order (case
        # ignored, so WHEEL-444.JPG and then wheel-444.jpg, the last), zoom
        # by pixel repetition, fullscreen on black.
        ww0, wh0 = wheel[0], wheel[1]
        for k, shown in (("space", "wheel-444.jpg"), ("space", None), ("BackSpace", "WHEEL-444.JPG")):
            s.key(k)
            if shown:
                want = f"WinKRV <{shown} {ww0}x{wh0} 444>"
                wait_for(lambda: title() == want, f"{k}: the title {want!r}")
                check(True, f"{k} shows {shown}")
        for k, f, suffix in (("plus", 2, " zoomed 2x"), ("plus", 4, " zoomed 4x"), ("equal", 1, "")):
            s.key(k)
            want = f"WinKRV <WHEEL-444.JPG {ww0 * f}x{wh0 * f} 444>{suffix}"
            wait_for(lambda: title() == want, f"{k}: the title {want!r}")
            zw, zh = min(ww0 * f, SCREEN_W - 75), min(wh0 * f + MENU_H, SCREEN_H - 75)
            wait_for(lambda: placed()[:2] == (10, 10) and placed()[2] >= zw and placed()[3] >= zh,
                     lambda: f"the window fitted to {zw} x {zh} at (10, 10), not {placed()}", 10)
            shown_w, shown_h = min(ww0 * f, 400), min(wh0 * f, 300)
            wait_shows(enlarged(wheel, f), 0, 0, shown_w, shown_h,
                       f"{k}: the picture {f}x, each pixel repeated")
        # A window manager without EWMH's fullscreen keeps its frame: there
        # the window has the screen's size.
        s.key("F11")
        full = (0, 0, SCREEN_W, SCREEN_H)
        wait_for(lambda: s.geometry(main_id) == full if not s.wm or s.wm.ewmh
                 else s.geometry(main_id)[2:] == full[2:],
                 lambda: f"F11: the window over the screen, not {s.geometry(main_id)}")
        gx, gy, _, _ = s.geometry(main_id)
        ox, oy = gx + (SCREEN_W - ww0) // 2, gy + (SCREEN_H - wh0) // 2
        last = [None]

        def centred():
            shot = s.screenshot()
            got = region(shot, ox, oy, ww0, wh0)
            last[0] = first_difference(got, wheel[2])
            black = region(shot, gx, gy, 8, 8) + region(shot, ox - 4, oy, 4, 4)
            return got == wheel[2] and all(r == b"\0" * len(r) for r in black)
        try:
            wait_for(centred, "the picture centred on black")
        except Failure:
            raise Failure(f"fullscreen: {last[0] or 'the background is not black'}")
        check(True, "F11: fullscreen, the picture centred on black, no menu bar")
        s.key("Escape")
        wait_for(lambda: placed() == (10, 10, ww0, wh0 + MENU_H),
                 lambda: f"Escape: the window back at (10, 10), {ww0} x {wh0 + MENU_H}, not {placed()}")
        wait_shows(wheel, 0, 0, ww0, wh0, "Escape restores the window and its picture")

        # ---- File > Open... with a full path, Auto size.  The dialog's name
        # field starts empty: a path typed into it is the path opened.
        open_file(photo)
        auto = decode("auto.bmp")
        want = f"WinKRV <{name} {auto[0]}x{auto[1]} {layout}>" + (" shrinked 2x" if auto_half else "")
        wait_for(lambda: title() == want, "the title " + repr(want))
        check(title() == want, "title " + repr(want))
        fits = auto[0] + 75 <= SCREEN_W and auto[1] + MENU_H + 75 <= SCREEN_H
        _, _, ww, wh = s.geometry(main_id)
        if fits:
            check((ww, wh) == (auto[0], auto[1] + MENU_H),
                  f"the window fits the picture: {ww} x {wh}")
            wait_shows(auto, 0, 0, auto[0], auto[1],
                       "the client area shows the decoded picture exactly")

        # ---- Full size: larger than the screen, with both scroll bars
        s.menu("d", "f")
        s.menu("f", "r")
        full = decode("full.bmp", "--full")
        want = f"WinKRV <{name} {X}x{Y} {layout}>"
        wait_for(lambda: title() == want, "the title " + repr(want))
        check(title() == want, "title " + repr(want))
        max_w, max_h = SCREEN_W - 75, SCREEN_H - 75
        out_x, out_y = X > max_w, Y + MENU_H > max_h
        want_w = (max_w if out_x else X) + (BAR if out_y else 0)
        want_h = (max_h if out_y else Y + MENU_H) + (BAR if out_x else 0)
        wait_for(lambda: placed() == (10, 10, want_w, want_h),
                 lambda: f"the refitted window {(10, 10, want_w, want_h)}, not {placed()}", 10)
        check(placed() == (10, 10, want_w, want_h),
              f"full size fits the screen less 75: {want_w} x {want_h} at (10, 10)")
        cw = want_w - (BAR if out_y else 0)
        ch = want_h - MENU_H - (BAR if out_x else 0)
        wait_shows(full, 0, 0, cw, ch, "full size shows the picture's top-left corner")

        if out_x:
            # One click on the right arrow of the horizontal bar: one pixel.
            gx, gy, _, _ = s.geometry(main_id)
            ax, ay = gx + cw - BAR // 2, gy + MENU_H + ch + BAR // 2
            s.x("xdotool", "mousemove", str(ax), str(ay), "click", "1")
            wait_shows(full, 1, 0, cw - 1, ch, "the right arrow moves the picture by one pixel")
            s.x("xdotool", "mousemove", str(gx + 100), str(gy + 100))

        # ---- Gray only, then Redraw, watching the cursor: the class cursor
        # (the hand, hot spot at its finger tip) over the picture, the busy
        # cursor while the file is decoded, the hand again afterwards.
        try:
            cursor = CursorWatch(s.env["DISPLAY"])
        except OSError as e:
            cursor = None
            print("note: the cursor is not checked:", e, flush=True)
        gx, gy, _, _ = s.geometry(main_id)
        if cursor:
            s.x("xdotool", "mousemove", str(gx + 300), str(gy + MENU_H // 2))
            arrow = wait_for(lambda: cursor.shape() != (32, 32, 13, 5) and cursor.shape(),
                             "the arrow over the menu bar", 5)
        s.x("xdotool", "mousemove", str(gx + cw // 2), str(gy + MENU_H + ch // 2))
        if cursor:
            wait_for(lambda: cursor.shape() == (32, 32, 13, 5), "the hand over the picture", 5)
            check(True, "the hand, hot spot (13, 5), over the picture")
        s.menu("d", "g")
        if cursor:
            cursor.record()
        s.menu("f", "r")
        grey = decode("grey.bmp", "--gray", "--full")
        check(all(r[i] == r[i + 1] == r[i + 2] for r in grey[2][:50] for i in range(0, len(r), 3)),
              "wkrv-decode --gray gives grey pixels")
        wait_shows(grey, 0, 0, cw, ch, "Gray only and Redraw show the picture in grey")
        check(title() == want, "the title is unchanged by Gray only")
        if cursor:
            seen, changes = cursor.recorded()
            # The busy cursor and the hand again: two changes at least (the
            # shapes read at each are a sample, as the cursor may have changed
            # again by then).
            check(changes >= 2 and cursor.shape() == (32, 32, 13, 5),
                  f"the busy cursor shows while decoding, then the hand again ({changes} changes,"
                  f" {seen})")
        s.x("xdotool", "mousemove", str(gx + 100), str(gy + 100))

        # ---- a broken file: its message in a message box
        open_file(os.path.basename(broken))
        box = dialog(lambda n: n == "WinKRV")
        p = subprocess.run([args.decode, broken, os.path.join(tmp, "broken.bmp")],
                           capture_output=True, text=True)
        check(p.returncode == 1 and p.stderr == f"Unexpected EOF {broken}...\n",
              "the decoder's message for the broken file")
        def prop(name):
            return xprop_text(s.x("xprop", "-id", str(box), "-notype", name, check_rc=False))
        check(prop("_WKRV_TEXT") == p.stderr, "the message box shows " + repr(p.stderr))
        check(prop("_WKRV_CAPTION") == "WinKRV" and prop("WM_NAME") == "WinKRV",
              "the message box is captioned WinKRV")
        bx, by, bw, bh = s.geometry(box)
        check(bw > 0 and bh > 0, f"the message box is on screen ({bw} x {bh})")
        gx, gy, gw, gh = s.geometry(main_id)
        s.key("Return")
        wait_for(lambda: box not in s.windows(), "the message box to close")
        check(title() == want, "a failed decode keeps the window's title")
        # The picture is gone: the part of the client area that the box
        # covered is repainted with the background.
        left, top = max(bx, gx), max(by, gy + MENU_H)
        right, bottom = min(bx + bw, gx + cw), min(by + bh, gy + MENU_H + ch)
        if right > left and bottom > top:
            white = [b"\xff" * 3 * (right - left)] * (bottom - top)
            wait_for(lambda: region(s.screenshot(), left, top, right - left, bottom - top) == white,
                     "the background where the message box was")
            check(True, "where the message box was, the window shows the background")

        if not s.wm:
            # F10 enters the menu bar: its first menu opens; Escape leaves it.
            wait_for(lambda: s.popups() == 0, "no menu open", 5)
            for keys in ("F10", "alt"):
                s.key(keys)
                wait_for(lambda: s.popups() > 0, keys + " to open the menu", 5)
                s.key("Escape")
                wait_for(lambda: s.popups() == 0, "Escape to close the menu", 5)
                check(True, keys + " opens the first menu, Escape closes it")

        # ---- a 16 x 16 picture in another folder: the window keeps every
        # menu title inside it, each opening with a click.
        open_file(tiny)
        tw, th, tl = jpeg_layout(tiny)
        want = f"WinKRV <{os.path.basename(tiny)} {tw}x{th} {tl}>"
        wait_for(lambda: title() == want, "the title " + repr(want))
        gx, gy, gw, gh = s.geometry(main_id)
        check(gw > tw and gh >= th + MENU_H, f"the window is held to a usable size ({gw} x {gh})")
        menus = set()
        for row in range(0, gh // MENU_H):
            for mx in range(4, gw - 4, 12):
                if len(menus) == 3:
                    break
                s.x("xdotool", "mousemove", str(gx + mx), str(gy + row * MENU_H + MENU_H // 2),
                    "click", "1")
                try:
                    shown = wait_for(lambda: s.xq.menus(s.root, s.not_menus), "a menu", 0.5)
                except Failure:
                    continue
                menus.add(shown[0][2:])  # a menu's size tells which it is
                s.key("Escape")
                wait_for(lambda: s.popups() == 0, "the menu to close", 5)
        check(len(menus) == 3, f"all three menus open with the mouse ({sorted(menus)})")
        s.x("xdotool", "mousemove", str(gx + 5), str(gy + gh - 2))

        # ---- File > Open again starts in the folder of the last file: a
        # name typed without its folder is found there.
        open_file("secon")
        sw, sh, sl = jpeg_layout(second)
        want = f"WinKRV <{os.path.basename(second)} {sw}x{sh} {sl}>"
        wait_for(lambda: title() == want, "the title " + repr(want))
        check(True, "the second File Open starts in the folder of the last file")

        if s.wm and s.wm.restart:
            # ---- the window manager restarts: the window is framed again
            # and stays Normal; so after a switch to another desktop and back.
            # The old frame is marked: a new one (even under the same id)
            # is not.
            old_frame = s.xq.frame(main_id)
            s.x("xprop", "-id", str(old_frame), "-f", "_WKRV_OLD_FRAME", "8s", "-set",
                "_WKRV_OLD_FRAME", "1")
            subprocess.run(s.wm.restart, env=s.wm_env, check=True)

            def new_frame():
                f = s.xq.frame(main_id)
                return f != main_id and "not found" in s.x("xprop", "-id", str(f), "_WKRV_OLD_FRAME",
                                                           check_rc=False)
            wait_for(new_frame, "a new frame")
            about_round_trip()
            check(s.wm_state(main_id) == "Normal", "after openbox --restart the window is Normal")
            s.x("xdotool", "set_desktop", "1")
            wait_for(lambda: s.xq.attributes(main_id).map_state != 2, "the other desktop")
            s.x("xdotool", "set_desktop", "0")
            wait_for(lambda: s.xq.attributes(main_id).map_state == 2, "the first desktop again")
            about_round_trip()
            check(s.wm_state(main_id) == "Normal", "after a switch of desktops the window is Normal")

        # ---- About box: opens and closes
        aw, ah = about_round_trip()
        check(aw > 100 and ah > 60, f"the About box opens ({aw} x {ah}) and closes with OK")
        sizes["about"] = aw

        # ---- Exit
        s.menu("f", "x")
        try:
            rc = prog.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("Exit did not end the program")
        check(rc == 0, f"Exit ends the program with status 0 ({rc})")

        # ---- a file on the command line, its name not ASCII
        prog = subprocess.Popen([os.path.abspath(args.wkrv), named], cwd=tmp, env=s.env, stdout=log,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        s.procs.append(prog)
        nw, nh, nl = jpeg_layout(named)
        want = f"WinKRV <{os.path.basename(named)} {nw}x{nh} {nl}>"
        main_id = wait_for(lambda: next((w for w, n in s.windows().items() if n == want), None),
                           "the window titled " + repr(want))
        check(True, "a file on the command line opens with the title " + repr(want))
        raw = s.x("env", "LC_ALL=C", "xprop", "-id", str(main_id), "WM_NAME")
        check(xprop_text(raw) == want, f"WM_NAME holds the title as ICCCM text ({raw.strip()})")
        s.x("xdotool", "windowfocus", "--sync", str(main_id), check_rc=False)
        s.key("alt+F4")
        try:
            rc = prog.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("Alt+F4 did not end the program")
        check(rc == 0, f"Alt+F4 closes the window, status 0 ({rc})")
        check(os.listdir(s.home) == [], f"nothing is written in HOME ({os.listdir(s.home)})")

    def report(s, e):
        print("FAILED:", e, flush=True)
        try:
            shot = s.screenshot()
            path = os.path.join(tmp, "failure.ppm")
            with open(path, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (shot[0], shot[1]) + shot[2])
            print("screenshot:", path, flush=True)
        except Exception:
            pass
        for log in ("wkrv.log", "wm.log"):
            if os.path.exists(os.path.join(tmp, log)):
                with open(os.path.join(tmp, log)) as f:
                    sys.stdout.write(f.read())

    def hidpi(s):
        """At 192 dots per inch the text, and with it the About box, is twice
        the size."""
        prog = subprocess.Popen([os.path.abspath(args.wkrv)], cwd=folder, env=s.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
        s.procs.append(prog)
        main_id = main_window(s, prog)
        s.x("xdotool", "windowfocus", "--sync", str(main_id), check_rc=False)
        s.menu("h", "a")
        about = wait_for(lambda: next((w for w, n in s.windows().items() if w != main_id), None),
                         "the About box")
        aw = s.geometry(about)[2]
        check(aw >= 1.8 * sizes["about"], f"at 192 dpi the About box is {aw} wide ({sizes['about']} at 96)")
        s.key("Return")
        wait_for(lambda: about not in s.windows(), "the About box to close")
        s.menu("f", "x")
        check(prog.wait(timeout=15) == 0, "the program ends")

    runs = [("without a window manager", dict(), run)]
    only = os.environ.get("WKRV_E2E_ONLY")
    if only:
        runs.clear()
    for wm in WINDOW_MANAGERS:
        if only and wm.name != only:
            continue
        if shutil.which(wm.argv[0]):
            runs.append(("under " + wm.name, dict(wm=wm), run))
        else:
            print(f"note: no {wm.name} - the run under it is left out", flush=True)
    if not only:
        runs.append(("at 192 dpi", dict(dpi=192), hidpi))
    for what, options, body in runs:
        # A viewer whose window never shows is started once more, in a new
        # X session, after the failure is said: a start under a window
        # manager on a machine loaded with the whole suite has been seen to
        # hang there while every later start went through.
        for attempt in (1, 2):
            print("---- the viewer", what, flush=True)
            try:
                s = Session(tmp, **options)
            except NoWindow as e:
                if attempt == 2:
                    print("FAILED:", e, flush=True)
                    return 1
                print("note:", e, "- once more in a new session", flush=True)
                continue
            try:
                body(s)
                break
            except NoWindow as e:
                if attempt == 2:
                    report(s, e)
                    return 1
                print("note:", e, "- once more in a new session", flush=True)
            except Failure as e:
                report(s, e)
                return 1
            finally:
                s.close()
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

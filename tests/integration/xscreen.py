#!/usr/bin/env python3
"""Touches and looks at an X display's screen, as an operator's finger and
eyes would: a left click at a point (through the XTEST extension, so that the
program under the pointer receives it as any click), and a wait for a part of
the screen to change.

  xscreen.py click X Y
  xscreen.py snap X Y W H FILE                    saves the pixels of the rectangle
  xscreen.py wait-change X Y W H FILE SHARE SECONDS
      waits until at least SHARE (0 to 1) of the rectangle's pixels differ
      from those saved in FILE; exit 1 when they do not within SECONDS
  xscreen.py wait-light X Y LEVEL SECONDS
      waits until every colour channel of the pixel is at least LEVEL (0 to
      255: a light face drawn where a dark picture was); exit 1 when it is
      not within SECONDS
The display is $DISPLAY."""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def open_display():
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit("xscreen: the display cannot be opened")
    return dpy


def click(dpy, x, y):
    xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
    x11.XSync(dpy, 0)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
    x11.XSync(dpy, 0)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
    x11.XSync(dpy, 0)


def pixels(dpy, x, y, w, h):
    """The rectangle's pixels, 4 bytes each (the display's depth is 24)."""
    image = x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        sys.exit("xscreen: the screen cannot be read")
    img = XImage.from_address(image)
    if img.bits_per_pixel != 32:
        sys.exit("xscreen: a display of 24 or 32 bits per pixel is needed")
    raw = ctypes.string_at(img.data, img.bytes_per_line * h)
    rows = [raw[r * img.bytes_per_line:r * img.bytes_per_line + 4 * w] for r in range(h)]
    x11.XFree(img.data)
    x11.XFree(image)
    return b"".join(rows)


def differing_share(a, b):
    n = len(a) // 4
    if len(b) != len(a) or n == 0:
        return 1.0
    differ = sum(1 for i in range(0, len(a), 4) if a[i:i + 3] != b[i:i + 3])
    return differ / n


def main(argv):
    dpy = open_display()
    if argv[:1] == ["click"] and len(argv) == 3:
        click(dpy, int(argv[1]), int(argv[2]))
    elif argv[:1] == ["snap"] and len(argv) == 6:
        x, y, w, h = map(int, argv[1:5])
        with open(argv[5], "wb") as f:
            f.write(pixels(dpy, x, y, w, h))
    elif argv[:1] == ["wait-change"] and len(argv) == 8:
        x, y, w, h = map(int, argv[1:5])
        with open(argv[5], "rb") as f:
            before = f.read()
        share, deadline = float(argv[6]), time.monotonic() + float(argv[7])
        while differing_share(before, pixels(dpy, x, y, w, h)) < share:
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.1)
    elif argv[:1] == ["wait-light"] and len(argv) == 5:
        x, y, level = map(int, argv[1:4])
        deadline = time.monotonic() + float(argv[4])
        while min(pixels(dpy, x, y, 1, 1)[:3]) < level:
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.1)
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

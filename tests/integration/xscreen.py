#!/usr/bin/env python3
"""Touches and looks at an X display's screen, as an operator's finger and
eyes would: a left click at a point (through the XTEST extension, so that the
program under the pointer receives it as any click), and waits until a part
of the screen shows what a touch there is meant for. A wait holds only when
the rectangle shows the same pixels in STEADY looks in a row, a tenth of a
second apart: a screen still being drawn does not pass.

  xscreen.py click X Y
  xscreen.py shot FILE                            saves the screen (800x480 at 0, 0) as a PNG file
  xscreen.py snap X Y W H FILE [SECONDS]          saves the pixels of the rectangle
      (with SECONDS: once they are steady; exit 1 when they are not within SECONDS)
  xscreen.py wait-change X Y W H FILE SHARE SECONDS
      waits until at least SHARE (0 to 1) of the rectangle's pixels differ
      from those saved in FILE, and stay
  xscreen.py wait-colour X Y W H RRGGBB SECONDS
      waits until every pixel of the rectangle has the colour RRGGBB
  xscreen.py wait-picture X Y LIBRARY ID SECONDS
      waits until the picture ID of the panel's picture library LIBRARY (a
      file "OstrelBmps<n>.dll") is on the screen at X, Y: every pixel of it
      but those of its key colour (its pixel (0, 0)), which show what lies
      behind it
  xscreen.py wait-light X Y LEVEL SECONDS
      waits until every colour channel of the pixel is at least LEVEL (0 to
      255: a light face drawn where a dark picture was)
Each wait exits 1 when the screen does not show it within SECONDS.
The display is $DISPLAY."""
import ctypes
import struct
import sys
import time
import zlib

STEADY = 3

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


def write_png(path, w, h, raw):
    """Writes pixels of 4 bytes each (blue, green, red, unused) as an RGB PNG file."""
    rows = b"".join(b"\0" + bytes(c for i in range(r * w * 4, (r + 1) * w * 4, 4) for c in (raw[i + 2], raw[i + 1], raw[i]))
                    for r in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def differing_share(a, b):
    n = len(a) // 4
    if len(b) != len(a) or n == 0:
        return 1.0
    differ = sum(1 for i in range(0, len(a), 4) if a[i:i + 3] != b[i:i + 3])
    return differ / n


def library_picture(path, wanted):
    """The picture ID of a picture library, as (width, height, pixels): the
    library carries its pictures as one pack ("ORES", a count, entries of id,
    name, offset and size, then 24-bit BMP files), read here from the file
    without loading it. A pixel is 3 bytes, blue, green, red, rows top down."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.find(b"ORES")
    while start >= 0:
        count = struct.unpack_from("<I", data, start + 4)[0]
        for i in range(min(count, (len(data) - start - 8) // 60)):
            ident, = struct.unpack_from("<I", data, start + 8 + 60 * i)
            offset, size = struct.unpack_from("<II", data, start + 8 + 60 * i + 52)
            bmp = data[start + offset:start + offset + size]
            if ident != wanted or bmp[:2] != b"BM":
                continue
            pixels_at, = struct.unpack_from("<I", bmp, 10)
            width, height, _, bits = struct.unpack_from("<iiHH", bmp, 18)
            if bits != 24:
                sys.exit("xscreen: picture %d of %s is not of 24 bits" % (wanted, path))
            stride = (width * 3 + 3) // 4 * 4
            rows = [bmp[pixels_at + r * stride:pixels_at + r * stride + 3 * width] for r in range(abs(height))]
            if height > 0:
                rows.reverse()
            return width, abs(height), b"".join(rows)
        start = data.find(b"ORES", start + 4)
    sys.exit("xscreen: %s holds no picture %d" % (path, wanted))


def shows_picture(screen, picture):
    """Every pixel of the picture but those of its key colour is on the screen."""
    key = picture[0:3]
    for i in range(0, len(picture), 3):
        px = picture[i:i + 3]
        if px != key and screen[4 * (i // 3):4 * (i // 3) + 3] != px:
            return False
    return True


def wait_until(dpy, rect, seconds, shows):
    """Waits until the rectangle's pixels satisfy shows(pixels) and stay the
    same in STEADY looks in a row; False when they do not within SECONDS."""
    deadline = time.monotonic() + seconds
    same, last = 0, None
    while True:
        now = pixels(dpy, *rect)
        if not shows(now):
            same = 0
        else:
            same = same + 1 if now == last else 1
        last = now
        if same >= STEADY:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


def main(argv):
    dpy = open_display()
    if argv[:1] == ["click"] and len(argv) == 3:
        click(dpy, int(argv[1]), int(argv[2]))
    elif argv[:1] == ["shot"] and len(argv) == 2:
        write_png(argv[1], 800, 480, pixels(dpy, 0, 0, 800, 480))
    elif argv[:1] == ["snap"] and len(argv) in (6, 7):
        x, y, w, h = map(int, argv[1:5])
        if len(argv) == 7 and not wait_until(dpy, (x, y, w, h), float(argv[6]), lambda p: True):
            return 1
        with open(argv[5], "wb") as f:
            f.write(pixels(dpy, x, y, w, h))
    elif argv[:1] == ["wait-change"] and len(argv) == 8:
        x, y, w, h = map(int, argv[1:5])
        with open(argv[5], "rb") as f:
            before = f.read()
        share = float(argv[6])
        return 0 if wait_until(dpy, (x, y, w, h), float(argv[7]), lambda p: differing_share(before, p) >= share) else 1
    elif argv[:1] == ["wait-colour"] and len(argv) == 7:
        x, y, w, h = map(int, argv[1:5])
        rgb = bytes.fromhex(argv[5])
        colour = bytes([rgb[2], rgb[1], rgb[0]])
        return 0 if wait_until(dpy, (x, y, w, h), float(argv[6]),
                               lambda p: all(p[i:i + 3] == colour for i in range(0, len(p), 4))) else 1
    elif argv[:1] == ["wait-picture"] and len(argv) == 6:
        x, y = int(argv[1]), int(argv[2])
        w, h, picture = library_picture(argv[3], int(argv[4]))
        return 0 if wait_until(dpy, (x, y, w, h), float(argv[5]), lambda p: shows_picture(p, picture)) else 1
    elif argv[:1] == ["wait-light"] and len(argv) == 5:
        x, y, level = map(int, argv[1:4])
        return 0 if wait_until(dpy, (x, y, 1, 1), float(argv[4]), lambda p: min(p[:3]) >= level) else 1
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

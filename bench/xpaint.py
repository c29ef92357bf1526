"""Reads a window's pixels straight from the X server (libX11 through ctypes).

One XGetImage of a window takes milliseconds where a screenshot tool takes a
tenth of a second, so the benchmark can poll for the first painted frame.
"""

import ctypes
import ctypes.util
import select
import time

ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)
Z_PIXMAP = 2


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class Display:
    def __init__(self, name):
        lib = ctypes.util.find_library("X11")
        if not lib:
            raise RuntimeError("libX11 not found")
        self.x = ctypes.CDLL(lib)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that vanishes between two calls is an X error, which by
        # default ends the process: count it as "not painted" instead.
        self._on_error = _ERROR_HANDLER(lambda d, e: 0)
        self.x.XSetErrorHandler(self._on_error)
        self.dpy = self.x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {name}")
        self.damage = None
        lib = ctypes.util.find_library("Xdamage")
        if lib:
            d = ctypes.CDLL(lib)
            d.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
            d.XDamageCreate.restype = ctypes.c_ulong
            d.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
            d.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                          ctypes.c_ulong]
            d.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            event_base, error_base = ctypes.c_int(), ctypes.c_int()
            if d.XDamageQueryExtension(self.dpy, ctypes.byref(event_base),
                                       ctypes.byref(error_base)):
                self.damage = (d, event_base.value)
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def size(self, wid):
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, bw, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        ok = self.x.XGetGeometry(self.dpy, wid, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                 ctypes.byref(w), ctypes.byref(h), ctypes.byref(bw),
                                 ctypes.byref(depth))
        return (w.value, h.value) if ok else None

    def frames(self, wid, seconds):
        """How often the window's content changed within `seconds`: each time
        it is drawn on after the last count, one frame. None without the
        X server's damage extension."""
        if not self.damage:
            return None
        d, event_base = self.damage
        report_non_empty = 3
        handle = d.XDamageCreate(self.dpy, wid, report_non_empty)
        event = (ctypes.c_long * 24)()
        fd = self.x.XConnectionNumber(self.dpy)
        count = 0
        self.x.XFlush(self.dpy)
        end = time.monotonic() + seconds
        try:
            while True:
                left = end - time.monotonic()
                if left <= 0:
                    break
                if not self.x.XPending(self.dpy):
                    select.select([fd], [], [], left)
                    continue
                self.x.XNextEvent(self.dpy, event)
                if ctypes.c_int.from_buffer(event).value == event_base:
                    count += 1
                    # The next drawing reports again.
                    d.XDamageSubtract(self.dpy, handle, 0, 0)
                    self.x.XFlush(self.dpy)
        finally:
            d.XDamageDestroy(self.dpy, handle)
            self.x.XFlush(self.dpy)
        # The damage made at its creation is the window's content, not a frame.
        return max(0, count - 1)

    def rows(self, wid, y0, y1, width):
        """Rows y0..y1 of the window as 32-bit BGRX bytes, or None."""
        img = self.x.XGetImage(self.dpy, wid, 0, y0, width, y1 - y0, ALL_PLANES, Z_PIXMAP)
        if not img:
            return None
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                return None
            bpl = im.bytes_per_line
            data = ctypes.string_at(im.data, bpl * im.height)
            return [data[r * bpl:r * bpl + width * 4] for r in range(im.height)]
        finally:
            self.x.XDestroyImage(img)


def _pixel(row, x):
    b, g, r = row[x * 4], row[x * 4 + 1], row[x * 4 + 2]
    return r, g, b


def splash_painted(display, wid, background=(10, 10, 10), text_level=0x70):
    """True once the window shows the splash page: its dark background at the
    bottom corners, and the product name's light text across the middle."""
    size = display.size(wid)
    if not size or size[0] < 64 or size[1] < 64:
        return False
    w, h = size
    bottom = display.rows(wid, h - 8, h - 7, w)
    if not bottom:
        return False
    for x in (8, w - 8):
        if any(abs(c - b) > 3 for c, b in zip(_pixel(bottom[0], x), background)):
            return False
    # The name sits a little above the middle: the hidden caption below it
    # still takes its place in the column.
    band = display.rows(wid, max(0, h // 2 - 50), h // 2 + 10, w)
    if not band:
        return False
    # Blue and red bytes of BGRX pixels: the fourth byte is padding.
    return any(max(row[0::4]) >= text_level and max(row[2::4]) >= text_level for row in band)


def service_painted(display, wid, header=(0x1F, 0x22, 0x26), tolerance=4, rows_needed=8):
    """True once the window shows the benchmark's service page: rows of its
    header's colour across the window's width near the top. A browser's own
    frame above the page or a thin border beside it does not hide them."""
    size = display.size(wid)
    if not size or size[0] < 64 or size[1] < 64:
        return False
    w, h = size
    band = display.rows(wid, 0, min(h, 200), w)
    if not band:
        return False
    xs = range(0, w, 8)
    need = len(xs) * 9 // 10
    full = 0
    for row in band:
        hits = sum(1 for x in xs
                   if all(abs(c - b) <= tolerance for c, b in zip(_pixel(row, x), header)))
        if hits >= need:
            full += 1
            if full >= rows_needed:
                return True
    return False

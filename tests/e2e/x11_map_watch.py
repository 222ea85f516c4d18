#!/usr/bin/python3
"""Reports every time an X window is mapped or unmapped, as the X server tells it (ctypes on libX11,
no extra packages). A window that is shown for a moment is seen as surely as one that stays:
sampling its map state now and then can miss it.

  x11_map_watch.py <xid> <seconds>   prints "ready" once it listens, then "map" or "unmap" per
                                     change, and ends after <seconds> or when the window is destroyed
"""
import ctypes
import ctypes.util
import select
import sys
import time

MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY = 19, 18, 17
STRUCTURE_NOTIFY_MASK = 1 << 17

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class AnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("any", AnyEvent), ("pad", ctypes.c_long * 24)]


if len(sys.argv) != 3:
    sys.exit(__doc__)
window, seconds = int(sys.argv[1], 0), float(sys.argv[2])
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")
x11.XSelectInput(display, window, STRUCTURE_NOTIFY_MASK)
# Once the server has the selection, no change of the window can go unreported.
x11.XSync(display, 0)
print("ready", flush=True)

end = time.monotonic() + seconds
event = XEvent()
fd = x11.XConnectionNumber(display)
while (left := end - time.monotonic()) > 0:
    if not x11.XPending(display):
        select.select([fd], [], [], left)
        continue
    x11.XNextEvent(display, ctypes.byref(event))
    if event.any.window != window:
        continue
    if event.any.type == MAP_NOTIFY:
        print("map", flush=True)
    elif event.any.type == UNMAP_NOTIFY:
        print("unmap", flush=True)
    elif event.any.type == DESTROY_NOTIFY:
        print("destroyed", flush=True)
        break
x11.XCloseDisplay(display)

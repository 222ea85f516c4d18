#!/usr/bin/python3
"""X11 helpers for tests/e2e/app.sh (ctypes on libX11, no extra packages).

  app_x11.py clear-focus          moves the input focus to no window
  app_x11.py focus-within <xid>   exits 0 when the focus is <xid> or one of its descendants
  app_x11.py close <xid>          asks window <xid> to close as a window manager does when the
                                  user clicks its close button or presses Alt+F4 (WM_DELETE_WINDOW)
  app_x11.py resize <xid> <w> <h> asks for window <xid> to be w × h, as the user dragging its
                                  border does (a window manager applies its minimum size)
  app_x11.py watch-map <xid>      prints "ready", then "map" or "unmap" each time window <xid> is
                                  mapped or unmapped, until it is ended: a window shown for a moment
                                  is seen even when no poll of its state falls in that moment
"""
import ctypes
import ctypes.util
import sys

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")


def focus():
    window, revert = ctypes.c_ulong(), ctypes.c_int()
    x11.XGetInputFocus(display, ctypes.byref(window), ctypes.byref(revert))
    return window.value


def ancestors(window):
    chain = []
    while window > 1:
        chain.append(window)
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                              ctypes.byref(children), ctypes.byref(count)):
            break
        if children:
            x11.XFree(children)
        if parent.value == root.value:
            break
        window = parent.value
    return chain


if sys.argv[1:] == ["clear-focus"]:
    x11.XSetInputFocus(display, 0, 0, 0)  # None, RevertToNone, CurrentTime
    x11.XSync(display, 0)
    print(f"focus now {focus():#x}")
elif len(sys.argv) == 3 and sys.argv[1] == "focus-within":
    target = int(sys.argv[2], 0)
    current = focus()
    chain = ancestors(current)
    print(f"focus {current:#x}, ancestors {[hex(w) for w in chain]}")
    sys.exit(0 if target in chain else 1)
elif len(sys.argv) == 3 and sys.argv[1] == "close":
    event = XEvent()
    event.client.type = 33  # ClientMessage
    event.client.window = int(sys.argv[2], 0)
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    if not x11.XSendEvent(display, event.client.window, 0, 0, ctypes.byref(event)):
        sys.exit("XSendEvent failed")
    x11.XSync(display, 0)
elif len(sys.argv) == 5 and sys.argv[1] == "resize":
    x11.XResizeWindow(display, int(sys.argv[2], 0), int(sys.argv[3]), int(sys.argv[4]))
    x11.XSync(display, 0)
elif len(sys.argv) == 3 and sys.argv[1] == "watch-map":
    x11.XSelectInput(display, int(sys.argv[2], 0), 1 << 17)  # StructureNotifyMask
    x11.XSync(display, 0)
    print("ready", flush=True)
    event = XEvent()
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type in (18, 19):  # UnmapNotify, MapNotify
            print("map" if event.type == 19 else "unmap", flush=True)
else:
    sys.exit(__doc__)

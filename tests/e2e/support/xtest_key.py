#!/usr/bin/python3
"""Holds or releases one key through XTest (ctypes on libX11 and libXtst, no extra packages).

  xtest_key.py <xid> <keysym name> [press|release|tap] [hold ms]
      focuses window <xid> (0: leaves the focus alone), then presses, releases, or presses and
      releases the key after <hold ms> (default: tap, at once)
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")
window, name = int(sys.argv[1], 0), sys.argv[2].encode()
action = sys.argv[3] if len(sys.argv) > 3 else "tap"
hold = int(sys.argv[4]) / 1000 if len(sys.argv) > 4 else 0
keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name))
if not keycode:
    sys.exit(f"no key code for {sys.argv[2]}")
if window:
    x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
    x11.XSync(display, 0)
    time.sleep(0.2)  # the window takes the focus before the key arrives
if action in ("press", "tap"):
    xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
    x11.XSync(display, 0)
if action == "tap":
    time.sleep(hold)
if action in ("release", "tap"):
    xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
    x11.XSync(display, 0)
x11.XCloseDisplay(display)

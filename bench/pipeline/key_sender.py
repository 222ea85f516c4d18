#!/usr/bin/python3
"""Sends one key through XTest on request and says when it went out (ctypes on libX11 and libXtst).

  key_sender.py <keysym name>
Reads lines on stdin:   focus <xid> | press | release
Answers each with:      <command> <sent> <taken>
  sent: CLOCK_MONOTONIC milliseconds just before the event went out, so anything it causes comes later
  taken: the same clock once the X server has taken it (XSync returned)
Staying up between takes keeps the interpreter's start-up out of the release time.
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
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")
keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[1].encode()))
if not keycode:
    sys.exit(f"no key code for {sys.argv[1]}")

for line in sys.stdin:
    name, _, rest = line.strip().partition(" ")
    sent = time.clock_gettime(time.CLOCK_MONOTONIC) * 1000
    if name == "focus":
        x11.XSetInputFocus(display, int(rest, 0), 1, 0)  # RevertToPointerRoot, CurrentTime
    elif name in ("press", "release"):
        xtst.XTestFakeKeyEvent(display, keycode, 1 if name == "press" else 0, 0)
    else:
        continue
    x11.XSync(display, 0)
    taken = time.clock_gettime(time.CLOCK_MONOTONIC) * 1000
    print(f"{name} {sent:.3f} {taken:.3f}", flush=True)

#!/usr/bin/python3
"""X11 helpers for tests/e2e/plugins_b.mjs (ctypes on libX11 and libXtst, no extra packages).

  plugins_b_x11.py hold <seconds> <keysym>...   presses the keys in order through XTest, holds
                                                them, releases them in reverse order
  plugins_b_x11.py grab <seconds> <mods> <keysym>
                                                holds a passive grab of the key (as another
                                                application would) for that long; prints
                                                "grabbed" once the server has it
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")

command, seconds = sys.argv[1], float(sys.argv[2])
if command == "hold":
    codes = [x11.XKeysymToKeycode(display, int(k, 0)) for k in sys.argv[3:]]
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
    x11.XSync(display, 0)
    time.sleep(seconds)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)
elif command == "grab":
    mods, code = int(sys.argv[3], 0), x11.XKeysymToKeycode(display, int(sys.argv[4], 0))
    x11.XGrabKey(display, code, mods, x11.XDefaultRootWindow(display), 1, 1, 1)
    x11.XSync(display, 0)
    print("grabbed", flush=True)
    time.sleep(seconds)
else:
    sys.exit("unknown command")

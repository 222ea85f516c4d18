#!/usr/bin/python3
"""Holds or releases one key or chord through XTest (ctypes on libX11 and libXtst, no extra packages).

  xtest_key.py <xid> <keysym name>[+<keysym name>...] [press|release|tap] [hold ms] [repeats]
      focuses window <xid> (0: leaves the focus alone), then presses, releases, or presses and
      releases the keys after <hold ms> (default: tap, at once). A chord's keys go down in order
      and come up in reverse. During a tap's hold the last key's press is sent <repeats> more
      times, as the server's autorepeat would. Prints "down <ms>" when the last key of the chord has
      gone down and "up <ms>" when the first has come up (wall-clock milliseconds since the epoch).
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
window, names = int(sys.argv[1], 0), sys.argv[2].split("+")
action = sys.argv[3] if len(sys.argv) > 3 else "tap"
hold = int(sys.argv[4]) / 1000 if len(sys.argv) > 4 else 0
repeats = int(sys.argv[5]) if len(sys.argv) > 5 else 0
keycodes = []
for name in names:
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if not keycode:
        sys.exit(f"no key code for {name}")
    keycodes.append(keycode)


def key(keycode, down):
    """Sends one key event; answers the instant the server had it (before the pause between keys)."""
    xtst.XTestFakeKeyEvent(display, keycode, 1 if down else 0, 0)
    x11.XSync(display, 0)
    at = time.time() * 1000
    if len(keycodes) > 1:
        time.sleep(0.02)  # one key after the other, as fingers do
    return at


if window:
    x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
    x11.XSync(display, 0)
    time.sleep(0.2)  # the window takes the focus before the key arrives
if action in ("press", "tap"):
    for keycode in keycodes:
        down_at = key(keycode, True)
    print(f"down {down_at:.1f}", flush=True)
if action == "tap":
    for _ in range(repeats):
        time.sleep(hold / (repeats + 1))
        key(keycodes[-1], True)
    time.sleep(hold / (repeats + 1))
if action in ("release", "tap"):
    for i, keycode in enumerate(reversed(keycodes)):
        up_at = key(keycode, False)
        if i == 0:
            print(f"up {up_at:.1f}", flush=True)
x11.XCloseDisplay(display)

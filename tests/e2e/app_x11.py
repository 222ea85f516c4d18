#!/usr/bin/python3
"""X11 helpers for tests/e2e/app.sh (ctypes on libX11, no extra packages).

  app_x11.py clear-focus          moves the input focus to no window
  app_x11.py focus-within <xid>   exits 0 when the focus is <xid> or one of its descendants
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
else:
    sys.exit(__doc__)

#!/usr/bin/python3
"""Presses keys in X11 through XTest (ctypes on libX11 and libXtst, no extra packages).

  plugins_a_keys.py <xid> <keysym name>   focuses window <xid> and presses and releases the key

Imported, it offers `open_display`, `keycode`, `fake_key` and `focus` to other suites' scripts.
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


def open_display():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    return display


def keycode(display, name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if not code:
        sys.exit(f"no key code for {name}")
    return code


def fake_key(display, code, down):
    xtst.XTestFakeKeyEvent(display, code, 1 if down else 0, 0)
    x11.XSync(display, 0)


def focus(display, window):
    x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
    x11.XSync(display, 0)
    time.sleep(0.2)


if __name__ == "__main__":
    display = open_display()
    window, name = int(sys.argv[1], 0), sys.argv[2]
    code = keycode(display, name)
    focus(display, window)
    fake_key(display, code, True)
    fake_key(display, code, False)
    x11.XCloseDisplay(display)

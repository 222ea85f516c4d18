#!/usr/bin/python3
"""Measures how long a program's main thread goes without answering: pings a window as a window
manager does (_NET_WM_PING), one at a time, and times each answer. GTK answers pings from its main
loop, so the slowest answer is the longest stall of the main thread while this ran.

  window_pings.py <xid> <stop file> [max seconds]

Prints "ready" once it pings, and at the end (the stop file exists, or max seconds passed, 600
at most) one JSON line: {"pings": n, "max_ms": m, "over_100ms": k, "unanswered_ms": u}, where u
is how long the last ping had waited when it stopped unanswered (0 when every ping came back).
ctypes on libX11, no extra packages.
"""
import ctypes
import ctypes.util
import json
import os
import select
import sys
import time

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


if len(sys.argv) not in (3, 4):
    sys.exit(__doc__)
target = int(sys.argv[1], 0)
stop_file = sys.argv[2]
deadline = time.monotonic() + min(float(sys.argv[3]) if len(sys.argv) == 4 else 600, 600)

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")
root = x11.XDefaultRootWindow(display)
protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
ping_atom = x11.XInternAtom(display, b"_NET_WM_PING", 0)
# The answer is sent to the root window with the substructure masks.
x11.XSelectInput(display, root, (1 << 19) | (1 << 20))
fd = x11.XConnectionNumber(display)


def send(serial):
    event = XEvent()
    event.client.type = 33  # ClientMessage
    event.client.window = target
    event.client.message_type = protocols
    event.client.format = 32
    event.client.data[0] = ping_atom
    event.client.data[1] = serial  # stands for the timestamp, and comes back unchanged
    event.client.data[2] = target
    x11.XSendEvent(display, target, 0, 0, ctypes.byref(event))
    x11.XFlush(display)


pings, worst, over = 0, 0.0, 0
serial, sent_at = 1, time.monotonic()
send(serial)
print("ready", flush=True)
event = XEvent()
while time.monotonic() < deadline and not os.path.exists(stop_file):
    if not x11.XPending(display):
        select.select([fd], [], [], 0.02)
        continue
    x11.XNextEvent(display, ctypes.byref(event))
    if event.type != 33 or event.client.message_type != protocols or event.client.data[0] != ping_atom:
        continue
    if event.client.data[1] != serial:
        continue
    waited = (time.monotonic() - sent_at) * 1000
    pings += 1
    worst = max(worst, waited)
    over += waited > 100
    time.sleep(0.01)
    serial += 1
    sent_at = time.monotonic()
    send(serial)

unanswered = (time.monotonic() - sent_at) * 1000
print(json.dumps({"pings": pings, "max_ms": round(max(worst, unanswered if unanswered > 100 else 0), 1),
                  "over_100ms": over, "unanswered_ms": round(unanswered, 1) if unanswered > 100 else 0}), flush=True)

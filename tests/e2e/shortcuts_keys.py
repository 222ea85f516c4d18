#!/usr/bin/python3
"""Presses a chord through XTest, as a person would, for the system-wide shortcut checks.

  shortcuts_keys.py <keysym>+<keysym>... [hold seconds] [repeats] [xid]

Presses the keys in order, holds them (the last key's press is sent `repeats` more times while
held, as the server's autorepeat would), then releases them in reverse order.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plugins_a_keys import fake_key, focus, keycode, open_display, x11  # noqa: E402

names = sys.argv[1].split("+")
hold = float(sys.argv[2]) if len(sys.argv) > 2 else 0.05
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 0
window = int(sys.argv[4], 0) if len(sys.argv) > 4 else None

display = open_display()
if window is not None:
    focus(display, window)
codes = [keycode(display, n) for n in names]
for code in codes:
    fake_key(display, code, True)
    time.sleep(0.02)
for _ in range(repeats):
    time.sleep(hold / (repeats + 1))
    fake_key(display, codes[-1], True)
time.sleep(hold / (repeats + 1) if repeats else hold)
for code in reversed(codes):
    fake_key(display, code, False)
    time.sleep(0.02)
x11.XCloseDisplay(display)

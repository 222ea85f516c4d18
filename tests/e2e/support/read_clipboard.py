#!/usr/bin/python3
"""Prints the text of the X CLIPBOARD selection as JSON (null when it holds no text), read from a
separate X client as any other application reads it.

  read_clipboard.py
"""
import json

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

print(json.dumps(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()), flush=True)

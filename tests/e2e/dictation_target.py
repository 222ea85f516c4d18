#!/usr/bin/python3
"""A separate X client for the dictation test: one text field the dictated text is pasted into.

Reads commands on stdin, one a line:  clear | clip <JSON text> | getclip | focus
Writes on stdout, one a line:         xid <window> | text <JSON> | clip <JSON or null> | focused
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Dictation target")
window.set_default_size(480, 80)
entry = Gtk.Entry()
window.add(entry)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


entry.connect("changed", lambda e: say("text " + json.dumps(e.get_text())))
window.connect("destroy", Gtk.main_quit)


def command(source, _condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    name, _, rest = line.strip().partition(" ")
    if name == "clear":
        entry.set_text("")
    elif name == "clip":
        text = json.loads(rest)
        clipboard.set_text(text, -1)
        clipboard.store()
        say("clip " + json.dumps(text))
    elif name == "getclip":
        clipboard.request_text(lambda _c, text: say("clip " + json.dumps(text)))
    elif name == "focus":
        window.present()
        entry.grab_focus()
        say("focused")
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
window.show_all()
entry.grab_focus()
say("xid %d" % window.get_window().get_xid())
Gtk.main()

#!/usr/bin/python3
"""A separate X client for the dictation test: one text field the dictated text is pasted into.

Reads commands on stdin, one a line:  clear | clip <JSON text> | getclip | focus | late <ms>
Writes on stdout, one a line:         xid <window> | text <JSON> | clip <JSON or null> | focused
`late <ms>` makes the application busy for that long when Control+V arrives, so that it asks for
the clipboard that much later (a slow application); `late 0` ends it.
With --stamped each text line is preceded by  at <CLOCK_MONOTONIC milliseconds of the change>.
"""
import json
import os
import sys
import time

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


stamped = "--stamped" in sys.argv[1:]


def changed(e):
    if stamped:
        say("at %.3f" % (time.clock_gettime(time.CLOCK_MONOTONIC) * 1000))
    say("text " + json.dumps(e.get_text()))


entry.connect("changed", changed)
window.connect("destroy", Gtk.main_quit)

late_ms = 0


def key_pressed(_widget, event):
    if late_ms and event.state & Gdk.ModifierType.CONTROL_MASK and event.keyval in (Gdk.KEY_v, Gdk.KEY_V):
        time.sleep(late_ms / 1000)
    return False


entry.connect("key-press-event", key_pressed)


pending = b""


def commands(fd, _condition):
    # Several lines may arrive in one read: a buffered readline would strand all but the first.
    global pending
    chunk = os.read(fd, 65536)
    if not chunk:
        Gtk.main_quit()
        return False
    pending += chunk
    *lines, pending = pending.split(b"\n")
    for line in lines:
        command(line.decode())
    return True


def command(line):
    global late_ms
    name, _, rest = line.strip().partition(" ")
    if name == "late":
        late_ms = int(rest)
    elif name == "clear":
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


GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, commands)
window.show_all()
entry.grab_focus()
say("xid %d" % window.get_window().get_xid())
Gtk.main()

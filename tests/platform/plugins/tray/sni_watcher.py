"""A StatusNotifierWatcher of the test's own on the session bus: it records the items that
register, and on request prints, as one JSON line, each item's title, icon name, status and
its menu's labels and enabled states (read through com.canonical.dbusmenu).

Prints "ready" once it owns the watcher name. Each line read from standard input is answered
with the current JSON; a line "click <label>" first clicks the menu entry with that label of the
first item that has one, as a tray host does when the user picks it; a line "forget" first drops
every item registered so far, as a host does with items whose program has gone (a test that shares
the watcher leaves it as it found it). It ends when standard input closes or after
--timeout seconds.
"""
import argparse
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.items = []
        super().__init__(bus, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        if (name, path) not in self.items:
            self.items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"IsStatusNotifierHostRegistered": dbus.Boolean(True), "ProtocolVersion": dbus.Int32(0),
                "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s")}


def properties(bus, name, path, interface):
    obj = bus.get_object(name, path)
    return obj.GetAll(interface, dbus_interface="org.freedesktop.DBus.Properties")


def menu_items(bus, name, path):
    obj = bus.get_object(name, path)
    _, layout = obj.GetLayout(0, -1, ["label", "enabled", "type"], dbus_interface="com.canonical.dbusmenu")
    out = []
    for child in layout[2]:
        props = child[1]
        out.append({
            "dbusmenuId": int(child[0]),
            "label": str(props.get("label", "")),
            "enabled": bool(props.get("enabled", True)),
            "separator": str(props.get("type", "")) == "separator",
        })
    return out


def click(bus, watcher, label):
    # The program replaces its menu on every state change, which renumbers the entries: a click
    # sent for an entry of the menu just replaced is refused, and is sent again for the menu now
    # shown, as a person would click the entry again.
    for attempt in range(10):
        try:
            click_once(bus, watcher, label)
            return
        except dbus.DBusException as e:
            if "does not refer to a menu item" not in str(e) or attempt == 9:
                raise
            time.sleep(0.2)


def click_once(bus, watcher, label):
    for name, path in watcher.items:
        menu_path = str(properties(bus, name, path, "org.kde.StatusNotifierItem")["Menu"])
        for item in menu_items(bus, name, menu_path):
            if item["label"] == label:
                bus.get_object(name, menu_path).Event(item["dbusmenuId"], "clicked", dbus.String("", variant_level=1),
                                                      dbus.UInt32(0), dbus_interface="com.canonical.dbusmenu")
                return


def snapshot(bus, watcher):
    result = []
    for name, path in watcher.items:
        try:
            p = properties(bus, name, path, "org.kde.StatusNotifierItem")
            item = {"id": str(p.get("Id", "")), "title": str(p.get("Title", "")),
                    "icon": str(p.get("IconName", "")), "iconThemePath": str(p.get("IconThemePath", "")),
                    "status": str(p.get("Status", "")), "menu": []}
            if "Menu" in p:
                item["menu"] = menu_items(bus, name, str(p["Menu"]))
            result.append(item)
        except dbus.DBusException as e:
            result.append({"error": str(e)})
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    # The previous run's watcher may still be leaving the bus; the name is released when dropped.
    for attempt in range(50):
        try:
            name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
            break
        except dbus.exceptions.NameExistsException:
            if attempt == 49:
                raise
            time.sleep(0.1)
    loop = GLib.MainLoop()
    print("ready", flush=True)

    def on_line(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        # An exception here would remove this watch: the watcher would no longer see its test end
        # and would hold the name until its timeout, failing every later user of the bus.
        try:
            if line.startswith("click "):
                click(bus, watcher, line[len("click "):].rstrip("\n"))
            elif line == "forget\n":
                watcher.items.clear()
            answer = snapshot(bus, watcher)
        except Exception as e:
            answer = [{"error": str(e)}]
        try:
            print(json.dumps(answer), flush=True)
        except OSError:
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_line)
    GLib.timeout_add(int(args.timeout * 1000), loop.quit)
    loop.run()


if __name__ == "__main__":
    main()

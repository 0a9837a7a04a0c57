#!/usr/bin/python3
"""A StatusNotifier watcher with a host, as a Plasma or AppIndicator panel offers them on
the session bus, and the panel's side of an item: its activation and its menu.

  statusnotifier.py watch LOG      own org.kde.StatusNotifierWatcher; each item that
                                   registers is appended to LOG as "registered SERVICE"
  statusnotifier.py activate SERVICE   a click on the item (Activate)
  statusnotifier.py menu SERVICE       the labels of the item's menu, one a line
  statusnotifier.py click SERVICE LABEL  chooses that entry of the item's menu
  statusnotifier.py icon SERVICE PPM   the item's largest icon pixmap as a PPM picture
"""
import sys

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"


def watch(log):
    import dbus.mainloop.glib
    import dbus.service
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    # Clients such as Qt read the properties through introspection, so it must name them.
    introspection = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>"""

    class Watcher(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, "/StatusNotifierWatcher")
            self.items = []

        @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            # An item names either its own service or only its object path.
            name = service if not service.startswith("/") else sender
            self.items.append(name)
            with open(log, "a") as out:
                out.write("registered %s\n" % name)
            self.StatusNotifierItemRegistered(name)

        @dbus.service.method(WATCHER, in_signature="s", out_signature="")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemRegistered(self, service):
            pass

        @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
        def Introspect(self):
            return introspection

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return self.GetAll(interface)[name]

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return {
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0),
            }

    watcher = Watcher()
    name = dbus.service.BusName(WATCHER, bus)  # held as long as this reference lives
    with open(log, "a") as out:
        out.write("watching\n")
    GLib.MainLoop().run()
    del watcher, name


def item(service):
    bus = dbus.SessionBus()
    return bus.get_object(service, ITEM_PATH)


def activate(service):
    dbus.Interface(item(service), ITEM).Activate(dbus.Int32(10), dbus.Int32(10))


def menuentries(service):
    """The item's menu object and its top-level entries (id, properties)."""
    obj = item(service)
    path = obj.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menuobj = dbus.SessionBus().get_object(service, path)
    _, layout = menuobj.GetLayout(0, -1, dbus.Array([], signature="s"),
                                  dbus_interface="com.canonical.dbusmenu")
    return menuobj, [(child[0], child[1]) for child in layout[2]]


def menu(service):
    _, entries = menuentries(service)
    for _, props in entries:
        if props.get("type", "") == "separator" or not props.get("visible", True):
            continue
        print(str(props.get("label", "")))


def click(service, label):
    menuobj, entries = menuentries(service)
    for entryid, props in entries:
        if str(props.get("label", "")) == label:
            menuobj.Event(entryid, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                          dbus_interface="com.canonical.dbusmenu")
            return
    sys.exit("no entry " + label)


def icon(service, ppm):
    pixmaps = item(service).Get(ITEM, "IconPixmap", dbus_interface=dbus.PROPERTIES_IFACE)
    width, height, data = max(pixmaps, key=lambda p: int(p[0]))
    data = bytes(data)
    rgb = bytearray()
    for i in range(0, len(data), 4):
        a, r, g, b = data[i:i + 4]  # ARGB32 in network byte order, on white
        rgb += bytes(int(c * a / 255 + 255 - a) for c in (r, g, b))
    with open(ppm, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (int(width), int(height)) + bytes(rgb))


if __name__ == "__main__":
    command = sys.argv[1]
    {"watch": watch, "activate": activate, "menu": menu, "click": click, "icon": icon}[command](*sys.argv[2:])

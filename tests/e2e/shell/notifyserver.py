#!/usr/bin/python3
"""A desktop notification server, as a desktop session offers it on the session bus, that
records what it is asked to show.

  notifyserver.py LOG   own org.freedesktop.Notifications; each Notify call is appended to
                        LOG as one line: app name, summary and body separated by " | ";
                        prints "ready" once the name is owned
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


def main(log):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Server(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, "/org/freedesktop/Notifications")
            self.last = 0

        @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
        def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
            self.last += 1
            with open(log, "a", encoding="utf-8") as out:
                out.write(f"{app} | {summary} | {body}\n".replace("\n", " ").rstrip() + "\n")
            return self.last

        @dbus.service.method(NAME, in_signature="", out_signature="as")
        def GetCapabilities(self):
            return ["body"]

        @dbus.service.method(NAME, in_signature="", out_signature="ssss")
        def GetServerInformation(self):
            return ["notifyserver", "tests", "1", "1.2"]

    server = Server()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # owned while referenced
    print("ready", flush=True)
    GLib.MainLoop().run()
    del server, name


if __name__ == "__main__":
    main(sys.argv[1])

"""A desktop notification service for the test's session bus.

Owns org.freedesktop.Notifications with the interface desktops' notification
services have (GetCapabilities, GetServerInformation, Notify,
CloseNotification), logs each Notify as one JSON line, and takes the test's
stand-ins for the user on a second interface: Click(id) emits
ActionInvoked(id, "default"), Dismiss(id) NotificationClosed(id, 2).

    notify_service.py LOG
"""

import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.e2e.NotifyUser">
    <method name="Click"><arg type="u" direction="in"/></method>
    <method name="Dismiss"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"


def main(log_path):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    loop = GLib.MainLoop()
    state = {"next": 1, "conn": None}
    out = open(log_path, "a", buffering=1)

    def emit(name, params):
        state["conn"].emit_signal(None, PATH, IFACE, name, params)

    def call(conn, sender, path, iface, method, params, inv):
        if method == "GetCapabilities":
            inv.return_value(GLib.Variant("(as)", (["actions", "body", "icon-static", "persistence"],)))
        elif method == "GetServerInformation":
            inv.return_value(GLib.Variant("(ssss)", ("e2e", "telva-tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = replaces or state["next"]
            state["next"] += 0 if replaces else 1
            out.write(json.dumps({"id": nid, "app_name": app, "app_icon": icon,
                                  "summary": summary, "body": body, "actions": actions,
                                  "hints": {k: str(v) for k, v in hints.items()}}) + "\n")
            inv.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            emit("NotificationClosed", GLib.Variant("(uu)", (params[0], 3)))
            inv.return_value(None)
        elif method == "Click":
            emit("ActionInvoked", GLib.Variant("(us)", (params[0], "default")))
            inv.return_value(None)
        elif method == "Dismiss":
            emit("NotificationClosed", GLib.Variant("(uu)", (params[0], 2)))
            inv.return_value(None)

    def acquired(conn, name):
        print("ready", flush=True)

    def bus(conn, name):
        state["conn"] = conn
        for iface in node.interfaces:
            conn.register_object(PATH, iface, call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, bus, acquired, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/python3
"""The desktop's side of the tray for a journey, on the session bus it finds: a tray host
(org.kde.StatusNotifierWatcher) and a notification server (org.freedesktop.Notifications). It
prints one line per thing the app asks of them ("item <service>", "notify <summary>|<actions>")
and "ready" once both names are owned."""
import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

items = []
notifications = [0]


def say(line):
    print(line, flush=True)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        items.append(parameters[0])
        say(f"item {parameters[0]}")
        invocation.return_value(None)
    elif method == "RegisterStatusNotifierHost":
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "Notify":
        notifications[0] += 1
        say(f"notify {parameters[3]}|{','.join(parameters[5])}")
        invocation.return_value(GLib.Variant("(u)", (notifications[0],)))
    else:
        invocation.return_value(None)


def on_get(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    bus.register_object("/StatusNotifierWatcher", info.interfaces[0], on_call, on_get, None)
    bus.register_object("/org/freedesktop/Notifications", info.interfaces[1], on_call, None, None)
    for name in ("org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"):
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", GLib.Variant("(su)", (name, 4)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)
    say("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The tray on a desktop that has one: closing the window leaves the app running with its icon,
whose menu (read and clicked over D-Bus, as the desktop's tray does) opens the window again,
disconnects, and quits; the first close says once that the app keeps running."""
import os
import select
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "journeys"))

import harness  # noqa: E402
import steps  # noqa: E402
from harness import JourneyFailure  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

MENU_OPEN, MENU_TOGGLE, MENU_QUIT = 1, 2, 4


class Desktop:
    """The stand-in tray host and notification server, and the item as the tray host sees it."""

    def __init__(self, h):
        self.lines = []
        self.process = h._spawn(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "desktop_stand_in.py")],
            stdout=subprocess.PIPE, text=True)
        self.wait_line("the stand-in tray host", lambda line: line == "ready")
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def _read(self):
        while select.select([self.process.stdout], [], [], 0)[0]:
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append(line.strip())

    def wait_line(self, what, predicate, timeout=harness.DEFAULT_WAIT):
        def found():
            self._read()
            return next((line for line in self.lines if predicate(line)), None)
        return harness.wait_until(what, found, timeout=timeout)

    def notices(self):
        self._read()
        return [line[len("notify "):] for line in self.lines if line.startswith("notify ")]

    @property
    def item(self):
        return self.wait_line("the app's tray icon", lambda line: line.startswith("item "))[5:]

    def call(self, path, interface, method, signature, arguments):
        return self.bus.call_sync(self.item, path, interface, method,
                                  GLib.Variant(signature, arguments), None,
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def tooltip(self):
        value = self.call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          "(ss)", ("org.kde.StatusNotifierItem", "ToolTip"))[0]
        return value[2]

    def menu(self):
        _, layout = self.call("/MenuBar", "com.canonical.dbusmenu", "GetLayout", "(iias)",
                              (0, -1, []))
        return {child[0]: child[1].get("label", "---") for child in layout[2]}

    def click(self, entry):
        self.call("/MenuBar", "com.canonical.dbusmenu", "Event", "(isvu)",
                  (entry, "clicked", GLib.Variant("s", ""), 0))


def console(h):
    with open(h.console_path, errors="replace") as log:
        return log.read()


def wait_console(h, line, count=1):
    harness.wait_until(f"{line!r} in the app's output",
                       lambda: console(h).count(line) >= count)


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS)
    desktop = Desktop(h)
    h.start_app(simulation="dial=500ms,hangup=200ms")
    steps.walk_through_onboarding(h)
    steps.sign_in_with_email(h, audit=False)
    steps.pick_server(h, "Tokyo")
    steps.connected(h)

    harness.wait_until("the tray to say connected",
                       lambda: "Connected to Tokyo" in desktop.tooltip())
    menu = desktop.menu()
    expected = {MENU_OPEN: "Open Tavrin VPN", MENU_TOGGLE: "Disconnect", 3: "---",
                MENU_QUIT: "Quit (the VPN stays connected)"}
    if menu != expected:
        raise JourneyFailure(f"the tray's menu reads {menu}, not {expected}")

    # Closing the window hides it: the app, its tunnel and its icon stay.
    h.key_combo("Control", "q")
    wait_console(h, "HostWindow: hidden to the tray")
    harness.wait_until("the notice that the app keeps running",
                       lambda: [n for n in desktop.notices() if "still running" in n])
    if h.app_exit_code() is not None:
        raise JourneyFailure(f"closing the window ended the app ({h.app_exit_code()})")
    if "Connected to Tokyo" not in desktop.tooltip():
        raise JourneyFailure("the tunnel did not stay up behind the hidden window")

    desktop.click(MENU_OPEN)
    wait_console(h, "HostWindow: shown from the tray")
    h.wait_for("push button", "Disconnect")

    # A second close says nothing more.
    h.key_combo("Control", "q")
    wait_console(h, "HostWindow: hidden to the tray", count=2)

    # Disconnect from the menu while the window is hidden.
    desktop.click(MENU_TOGGLE)
    harness.wait_until("the tray's menu to offer Connect",
                       lambda: desktop.menu().get(MENU_TOGGLE) == "Connect to Tokyo", timeout=30)
    if "Disconnected" not in desktop.tooltip():
        raise JourneyFailure(f"the tooltip reads {desktop.tooltip()!r} after Disconnect")
    still_running = [n for n in desktop.notices() if "still running" in n]
    if len(still_running) != 1:
        raise JourneyFailure(f"the keeps-running notice came {len(still_running)} times")

    desktop.click(MENU_QUIT)
    harness.wait_until("the app to end from the tray's Quit",
                       lambda: h.app_exit_code() is not None, timeout=30)
    if h.app_exit_code() != 0:
        raise JourneyFailure(f"Quit ended the app with {h.app_exit_code()}")


harness.run_journey(journey)

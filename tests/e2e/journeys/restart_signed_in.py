#!/usr/bin/python3
"""A restart while signed in: the main screen comes back without signing in, with the server
picked before the restart still selected. With "Connect on start" turned on (from the keyboard)
the restarted app dials that server by itself, once; turned off, it stays disconnected. "Start at
login" writes the session's autostart entry and removes it again."""
import os
import time

import harness
import steps
from harness import JourneyFailure, wait_until

SIMULATION = "dial=500ms,hangup=200ms"
DIAL = "-> VPNStatus.connecting"


def dials_this_run(h):
    """The dials since the app last started, from the diagnostics log (written synchronously)."""
    with open(h.diagnostics_log(), encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()
    starts = [i for i, line in enumerate(lines) if "Application started" in line]
    if not starts:
        raise JourneyFailure("the diagnostics log has no start of this run")
    return sum(DIAL in line for line in lines[starts[-1]:])


def autostart_entry(h):
    return os.path.join(h.home, "config", "autostart", "com.tavrinvpn.TavrinVpn.desktop")


def is_checked(node):
    return node.getState().contains(harness.pyatspi.STATE_CHECKED)


def flip_with_keyboard(h, title, on):
    """Tabs to the account view's switch `title` and flips it with Space to `on`."""
    switch = h.tab_to("check box", title)
    if is_checked(switch) == on:
        raise JourneyFailure(f"{title!r} is {'on' if on else 'off'} already")
    h.key("space")
    wait_until(f"{title!r} {'on' if on else 'off'}", lambda: is_checked(switch) == on, timeout=5)
    return switch


def open_account(h):
    h.press(h.wait_for("push button", "Account"))
    h.wait_for("check box", "Connect on start")


def back_home(h):
    h.press(h.wait_for("push button", "Home"))
    steps.wait_for_main(h)


def quit_app(h):
    app = h.app
    h.key_combo("Control", "q")
    wait_until("Ctrl+Q to end the app", lambda: app.poll() is not None, timeout=20)
    h.app = None


def start_again(h):
    h.start_app(simulation=SIMULATION)
    steps.wait_for_main(h, timeout=30)
    h.wait_for("push button", "Tokyo")
    if h.find("text", "Email address") is not None:
        raise JourneyFailure("the login screen showed although the session was kept")
    h.move_pointer_into_window()


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS)
    h.start_app(simulation=SIMULATION)
    steps.walk_through_onboarding(h)
    steps.sign_in_with_email(h, audit=False)
    steps.pick_server(h, "Tokyo")
    steps.connected(h)
    steps.disconnect(h)

    # Both switches on; the autostart entry goes to the app's own config folder.
    h.move_pointer_into_window()
    open_account(h)
    h.audit("account, start-up switches")
    flip_with_keyboard(h, "Connect on start", True)
    flip_with_keyboard(h, "Start at login", True)
    wait_until("the autostart entry", lambda: os.path.isfile(autostart_entry(h)), timeout=5)
    with open(autostart_entry(h), encoding="utf-8") as entry:
        exec_lines = [line for line in entry.read().splitlines() if line.startswith("Exec=")]
    if len(exec_lines) != 1 or not exec_lines[0].endswith(" --minimized"):
        raise JourneyFailure(f"the autostart entry's Exec is {exec_lines}")
    back_home(h)
    quit_app(h)

    # Connected to the same server with no press, from exactly one dial.
    start_again(h)
    steps.connected(h)
    h.wait_for("push button", "Tokyo")
    steps.wait_timer_at_least(h, 2)
    if dials_this_run(h) != 1:
        raise JourneyFailure(f"connecting on start dialed {dials_this_run(h)} times, not once")

    # Both off again: the entry is gone; the next start dials nothing.
    open_account(h)
    if not is_checked(h.wait_for("check box", "Start at login")):
        raise JourneyFailure("'Start at login' shows off although its entry is there")
    flip_with_keyboard(h, "Connect on start", False)
    flip_with_keyboard(h, "Start at login", False)
    wait_until("the autostart entry to go", lambda: not os.path.exists(autostart_entry(h)),
               timeout=5)
    back_home(h)
    steps.disconnect(h)
    quit_app(h)

    start_again(h)
    time.sleep(3)  # a dial on start begins as soon as the tunnel's state is read
    if dials_this_run(h) != 0:
        raise JourneyFailure(f"dialed {dials_this_run(h)} times on start with the switch off")
    steps.connect_button(h)
    h.stop_app()
    h.scan_for_secrets()


harness.run_journey(journey)

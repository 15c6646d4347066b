#!/usr/bin/python3
"""The installed package as an ordinary user starts it: `tavrin-vpn` from the PATH (--app), the
privacy notice and the security warning, e-mail sign-in with the devserver's code, the main
screen, a screenshot of it, and its diagnostics log in the user's state folder.

Run by scripts/check-package-install, which installs the package, points it at the devserver
through /etc/tavrin-vpn/environment and runs this as a user of the group tavrin-vpn. Never run by
CTest: it needs the package installed."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "e2e", "journeys"))

import harness  # noqa: E402
import steps  # noqa: E402
from harness import JourneyFailure  # noqa: E402


def journey(h):
    if not os.path.realpath(h.args.app).startswith("/usr/lib/tavrin-vpn/"):
        raise JourneyFailure(f"{h.args.app} is not the installed application")
    h.start_app()
    steps.walk_through_onboarding(h)
    steps.sign_in_with_email(h, audit=False)
    steps.server_row(h)
    shot = h.screenshot("main-screen")
    if not shot:
        raise JourneyFailure("no screenshot of the main screen")
    print(f"main screen reached; screenshot: {shot}")
    h.stop_app()
    with open(h.diagnostics_log(), encoding="utf-8") as log:
        lines = log.read().splitlines()
    if not lines or not lines[0].endswith(" Application started"):
        raise JourneyFailure(f"the diagnostics log starts with {lines[:1]}")
    print(f"diagnostics log: {h.diagnostics_log()}, {len(lines)} lines")
    h.scan_for_secrets()


harness.run_journey(journey)

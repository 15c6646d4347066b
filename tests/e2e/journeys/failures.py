#!/usr/bin/python3
"""Failures: the catalogue failing with nothing cached (error view, then a retry once the fault
is gone), a dial failing with 691 (the notice names the code), a connection dropped after the dial
(the drop notice), and a refresh token the backend expired (back at the login screen)."""
import time

import harness
import steps


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS)
    # The catalogue fails from the start, so nothing is ever cached.
    h.admin("/fault", {"path": "/backend/vpn-servers", "status": 500})
    h.start_app()
    steps.walk_through_onboarding(h)
    steps.sign_in_with_email(h, audit=False)
    h.wait_for("push button", "Choose a server")
    steps.open_server_list(h)
    h.wait_for("label", "Couldn't load the servers", timeout=30)
    retry = h.wait_for("push button", "Try again")
    h.audit("server list, error")
    h.admin("/reset", {})
    h.press(retry)
    h.wait_for("push button", lambda name: name.startswith("Amsterdam,"), timeout=30)
    h.press(h.wait_for("push button", "Back"))

    # Again, now that the catalogue answers: the first server is chosen without a dial. The first
    # dial fails with 691; the next one comes up and the system drops it at once.
    h.start_app(simulation="dial=500ms,hangup=200ms,fail=691@connect/dial*1,drop=0ms")
    steps.server_row(h, timeout=30)
    h.wait_for("push button", lambda name: name in steps.SERVERS)
    since = time.monotonic()
    h.press(steps.connect_button(h))
    h.wait_notice(r"\(691\)", since, timeout=30)
    steps.connect_button(h)
    since = time.monotonic()
    h.press(steps.connect_button(h))
    h.wait_notice(r"(after|during) dialing", since, timeout=30)
    steps.connect_button(h)

    # The backend expires every token: the next start signs out and shows the login screen.
    h.admin("/expire-tokens", {"refresh": True})
    h.start_app()
    steps.email_field(h)
    h.stop_app()
    h.scan_for_secrets()


harness.run_journey(journey)

#!/usr/bin/python3
"""A fresh install: onboarding, e-mail sign-in with the devserver's code, the main screen, the
server list, a pick, Connect, the timer running, a server change while connected, Disconnect."""
import time

import harness
import steps
from harness import JourneyFailure


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS)
    h.start_app(simulation="dial=1s,hangup=200ms")
    steps.walk_through_onboarding(h, visit_documents=True)
    steps.sign_in_with_email(h)
    h.audit("home")

    # A pick dials the server at once; the journey then connects again from the button.
    steps.pick_server(h, "Amsterdam", audit=True)
    steps.connected(h)
    steps.disconnect(h)
    steps.connect(h)
    h.audit("home, connected")
    steps.wait_timer_at_least(h, 2)

    # Another server while connected: one hang-up and one dial, reported once, without a notice.
    reports = len(steps.connection_reports(h))
    since = time.monotonic()
    steps.pick_server(h, "Frankfurt")
    steps.connected(h)
    harness.wait_until("the new connection's report",
                       lambda: len(steps.connection_reports(h)) > reports)
    steps.wait_timer_at_least(h, 1)
    new_reports = steps.connection_reports(h)[reports:]
    if [report["serverId"] for report in new_reports] != [steps.SERVERS["Frankfurt"]]:
        raise JourneyFailure(f"the switch reported {new_reports}, not one Frankfurt connection")
    steps.expect_no_notice(h, since, "changing the server while connected")

    steps.disconnect(h)
    h.stop_app()
    h.scan_for_secrets()


harness.run_journey(journey)

#!/usr/bin/python3
"""A restart while signed in: the main screen comes back without signing in, with the server
picked before the restart still selected."""
import harness
import steps


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS)
    h.start_app(simulation="dial=500ms,hangup=200ms")
    steps.walk_through_onboarding(h)
    steps.sign_in_with_email(h, audit=False)
    steps.pick_server(h, "Tokyo")
    steps.connected(h)
    steps.disconnect(h)

    h.start_app(simulation="dial=500ms,hangup=200ms")
    steps.wait_for_main(h, timeout=30)
    h.wait_for("push button", "Tokyo")
    if h.find("text", "Email address") is not None:
        raise harness.JourneyFailure("the login screen showed although the session was kept")
    h.stop_app()
    h.scan_for_secrets()


harness.run_journey(journey)

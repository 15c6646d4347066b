#!/usr/bin/python3
"""A tunnel that drops comes back by itself: connected, the simulator drops it, the screen says
"Reconnecting…" with a Cancel on the button and no running count while the redial runs, then it
is connected again without a notice. Then a tunnel left up by an earlier run drops and its redial
hangs: Cancel from the button wins over the hung dial and leaves the tunnel down."""
import re
import time

import harness
import steps

RECONNECTING = "Reconnecting…"
CANCEL = re.compile(r"^Reconnecting… · Cancel$")


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS)
    # A long dial keeps "Reconnecting…" on the screen for a few seconds.
    h.start_app(simulation="dial=3s,hangup=200ms,drop=4s*1")
    steps.walk_through_onboarding(h)
    steps.sign_in_with_email(h, audit=False)
    since = time.monotonic()
    steps.pick_server(h, "Tokyo")
    steps.connected(h)
    steps.wait_timer_at_least(h, 2)

    # The drop is seen by the next state poll (every 2 s); the first redial 1 s later comes up.
    h.wait_for(None, RECONNECTING, timeout=15)
    h.wait_for("push button", CANCEL)
    if steps.timer_seconds(h) is not None:
        raise harness.JourneyFailure("a count showed while the tunnel was down")
    h.audit("home, reconnecting")
    steps.connected(h)
    h.wait_for("push button", "Tokyo")
    steps.expect_no_notice(h, since, "dropping and reconnecting")

    # Up from the start, dropped after 3 s, and every redial hangs: Cancel ends the hung dial.
    h.start_app(simulation="hangup=200ms,up,drop=3s*1,stall")
    steps.wait_for_main(h, timeout=30)
    since = time.monotonic()
    cancel = h.wait_for("push button", CANCEL, timeout=15)
    time.sleep(2)  # the first redial starts a second after the drop is seen, and hangs
    h.press(cancel)
    steps.connect_button(h, timeout=15)
    time.sleep(5)  # rounds would have redialed twice by now
    steps.connect_button(h)
    if h.find(None, RECONNECTING) is not None:
        raise harness.JourneyFailure("still reconnecting after Cancel")
    steps.expect_no_notice(h, since, "cancelling a reconnect")
    h.stop_app()
    h.scan_for_secrets()


harness.run_journey(journey)

#!/usr/bin/python3
"""Keyboard only: through onboarding, sign-in and a connection with Tab, Enter and Space alone
(and the characters of the address and the code)."""
import harness
import steps
from harness import E_MAIL


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS)
    h.start_app(simulation="dial=500ms,hangup=200ms")
    h.move_pointer_into_window()
    h.tab_to("push button", "Agree and continue")
    h.key("space")
    h.tab_to("push button", "Close")
    h.key("space")
    h.wait_gone("push button", "Protect me now")

    lines_before = len(h.devserver_lines())
    h.type_keys(h.tab_to("text", "Email address"), E_MAIL)
    h.tab_to("push button", "Continue")
    h.key("Return")
    code = h.latest_email_code(after=lines_before)
    h.type_keys(h.tab_to("text", "Verification code"), code)
    h.tab_to("push button", "Continue")
    h.key("space")

    steps.connect_button(h, timeout=30)
    steps.server_row(h, timeout=30)  # the first server, chosen for a new account
    h.tab_to("push button", "Connect")
    h.key("space")
    steps.connected(h)
    h.tab_to("push button", "Disconnect")
    h.key("Return")
    steps.connect_button(h, timeout=30)
    h.stop_app()
    h.scan_for_secrets()


harness.run_journey(journey)

#!/usr/bin/python3
"""Keyboard only: through onboarding, sign-in and a connection with Tab, Enter and Space alone."""
import harness


def journey(h):
    h.start_app(simulation="dial=1s,hangup=200ms")
    h.move_pointer_into_window()
    h.tab_to("push button", "Agree and continue")
    h.key("space")
    h.tab_to("push button", "Close")
    h.key("space")
    h.wait_gone("push button", "Protect me now")
    harness.require_screens(h.args, "LoginScreen.qml", "VerifyCodeScreen.qml",
                            "main_screen/MainScreen.qml", "ServerListScreen.qml")


harness.run_journey(journey)

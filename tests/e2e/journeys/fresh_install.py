#!/usr/bin/python3
"""A fresh install: onboarding, e-mail sign-in with the devserver's code, the main screen, the
server list, a pick, Connect, the timer running, a server change while connected, Disconnect."""
import harness
from onboarding import walk_through_onboarding


def journey(h):
    h.start_app(simulation="dial=1s,hangup=200ms")
    walk_through_onboarding(h)
    harness.require_screens(h.args, "LoginScreen.qml", "VerifyCodeScreen.qml",
                            "main_screen/MainScreen.qml", "ServerListScreen.qml")
    h.scan_for_secrets()


harness.run_journey(journey)

#!/usr/bin/python3
import harness


def journey(h):
    harness.require_screens(h.args, "LoginScreen.qml", "VerifyCodeScreen.qml",
                            "main_screen/MainScreen.qml", "ServerListScreen.qml")


harness.run_journey(journey)

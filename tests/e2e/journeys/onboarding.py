"""Steps shared by the journeys: the onboarding of a fresh install."""


def walk_through_onboarding(h):
    """From the first start to the login screen: the privacy notice, then the security warning."""
    agree = h.wait_for("push button", "Agree and continue")
    h.wait_for("heading", "A note about your privacy")
    h.audit("privacy notice")
    h.press(agree)
    protect = h.wait_for("push button", "Protect me now")
    h.wait_for("push button", "Close")
    h.audit("security warning")
    h.press(protect)
    h.wait_gone("push button", "Protect me now")

"""Steps the journeys share, each ending when the screen it leads to is showing."""
import re

import harness
from harness import E_MAIL, JourneyFailure, wait_until

SIGN_IN_SCREENS = ("LoginScreen.qml", "VerifyCodeScreen.qml")
MAIN_SCREENS = ("main_screen/MainScreen.qml", "ServerListScreen.qml")
TIMER = re.compile(r"(?<!\d)(\d{2,}):(\d{2}):(\d{2})(?!\d)")


def walk_through_onboarding(h, visit_documents=False):
    """From the first start to the login screen: the privacy notice, then the security warning."""
    agree = h.wait_for("push button", "Agree and continue")
    h.wait_for("heading", "A note about your privacy")
    h.audit("privacy notice")
    if visit_documents:
        h.press(h.wait_for("link", "Terms of Use"))
        h.wait_for("push button", "Back")
        h.audit("terms of use")
        h.press(h.find("push button", "Back"))
        agree = h.wait_for("push button", "Agree and continue")
    h.press(agree)
    protect = h.wait_for("push button", "Protect me now")
    h.wait_for("push button", "Close")
    h.audit("security warning")
    h.press(protect)
    h.wait_gone("push button", "Protect me now")


def email_field(h, timeout=harness.DEFAULT_WAIT):
    return h.wait_for("text", "Email address", timeout=timeout)


def sign_in_with_email(h, audit=True):
    """On the login screen: the e-mail address, the code the devserver printed, the main screen."""
    field = email_field(h)
    if audit:
        h.audit("login")
    lines_before = len(h.devserver_lines())
    h.type_text(field, E_MAIL)
    h.press(h.wait_for("push button", "Continue"))
    # Both screens have a "Continue": the login screen's must be gone first.
    h.wait_hidden(field)
    code_field = h.wait_for("text", "Verification code")
    if audit:
        h.audit("verification code")
    h.type_text(code_field, h.latest_email_code(after=lines_before))
    h.press(h.wait_for("push button", "Continue"))
    h.wait_hidden(code_field)
    wait_for_main(h)


def connect_button(h, timeout=harness.DEFAULT_WAIT):
    return h.wait_for("push button", "Connect", timeout=timeout)


def wait_for_main(h, timeout=harness.DEFAULT_WAIT):
    """The home view: the connect (or disconnect) button is showing."""
    return h.wait_for("push button", re.compile(r"^(Connect|Disconnect)$"), timeout=timeout)


def server_row(h, timeout=harness.DEFAULT_WAIT):
    """The home view's row that opens the server list; named after the selected server."""
    return h.wait_for("push button", lambda name: name == "Choose a server" or name in SERVERS,
                      timeout=timeout)


SERVERS = {"Frankfurt": 1, "Amsterdam": 2, "New York": 3, "Tokyo": 4}


def open_server_list(h, audit=False):
    row = server_row(h)
    h.press(row)
    h.wait_hidden(row)
    h.wait_for("push button", "Back")
    if audit:
        h.audit("server list")


def pick_server(h, city, audit=False):
    """Opens the server list from the home view and picks the server of `city`, which dials it;
    returns once the home view names it."""
    open_server_list(h)
    row = h.wait_for("push button", lambda name: name.startswith(city + ","), timeout=30)
    if audit:
        h.audit("server list")
    h.press(row)
    h.wait_hidden(row)
    h.wait_for("push button", city)
    wait_for_main(h)


def timer_seconds(h):
    """The elapsed time the home view shows, in seconds; None while it shows none."""
    for node in h.nodes():
        for text in (node.name or "", h.read_text(node)):
            match = TIMER.search(text)
            if match:
                hours, minutes, seconds = (int(part) for part in match.groups())
                return hours * 3600 + minutes * 60 + seconds
    return None


def wait_timer_at_least(h, seconds, timeout=harness.DEFAULT_WAIT):
    return wait_until(f"the timer to read at least {seconds} s",
                      lambda: (timer_seconds(h) or 0) >= seconds, timeout)


def connected(h):
    return h.wait_for("push button", "Disconnect", timeout=30)


def connect(h):
    h.press(connect_button(h))
    connected(h)


def disconnect(h):
    h.press(h.wait_for("push button", "Disconnect"))
    connect_button(h, timeout=30)


def connection_reports(h):
    return h.admin("/state").get("connectionReports", [])


def expect_no_notice(h, since, during):
    shown = h.notices_since(since)
    if shown:
        raise JourneyFailure(f"{during} showed notices: {shown}")

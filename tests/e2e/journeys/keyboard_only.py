#!/usr/bin/python3
"""Keyboard only: through onboarding, sign-in and a connection with Tab, Enter and Space alone
(and the characters of the address and the code), with the desktop's habits on the way: Escape
and Alt+Left leave every pushed screen, the text field's edit menu cuts and pastes, F5 reloads the
server list, Ctrl+Q quits."""
import harness
import steps
from harness import E_MAIL, JourneyFailure, wait_until

SERVERS_PATH = "/backend/vpn-servers"


def back_twice(h, open_screen, on_screen, back_at):
    """Opens a pushed screen with `open_screen`, leaves it with Escape, opens it again and leaves
    it with Alt+Left; `on_screen` and `back_at` each wait for a node of the two screens."""
    for leave in (lambda: h.key("Escape"), lambda: h.key_combo("Alt", "Left")):
        open_screen()
        shown = on_screen()
        leave()
        h.wait_hidden(shown)
        back_at()


def run_edit_menu_entry(h, entry):
    """Opens the field's edit menu with the Menu key, walks to `entry` with Down (only the entries
    that can act take the highlight) and runs it with Enter."""
    h.key("Menu")
    item = h.wait_for("menu item", entry)
    for _ in range(4):
        if h.is_focused(item):
            break
        h.key("Down")
        try:
            wait_until(f"{entry!r} highlighted", lambda: h.is_focused(item), timeout=2)
        except JourneyFailure:
            continue
    if not h.is_focused(item):
        raise JourneyFailure(f"Down never reached the edit menu's {entry!r}")
    h.key("Return")
    h.wait_hidden(item)


def edit_menu_round_trip(h, field, text):
    """Select all, Cut and Paste from the edit menu, leaving the field as it was: the cut empties
    it and only the paste can bring `text` back."""
    run_edit_menu_entry(h, "Select all")
    run_edit_menu_entry(h, "Cut")
    wait_until("the field emptied by Cut", lambda: h.read_text(field) == "", timeout=5)
    run_edit_menu_entry(h, "Paste")
    wait_until(f"{text!r} pasted back", lambda: h.read_text(field) == text, timeout=5)


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS,
                            "ChooseLanguageScreen.qml", "HtmlScreen.qml")
    h.start_app(simulation="dial=500ms,hangup=200ms")
    h.move_pointer_into_window()

    # A document pushed from the privacy notice.
    def open_terms():
        h.tab_to("link", "Terms of Use")
        h.key("Return")

    back_twice(h, open_terms, lambda: h.wait_for("push button", "Back"),
               lambda: h.wait_for("push button", "Agree and continue"))
    h.tab_to("push button", "Agree and continue")
    h.key("space")
    h.tab_to("push button", "Close")
    h.key("space")
    h.wait_gone("push button", "Protect me now")

    field = h.tab_to("text", "Email address")
    h.type_keys(field, E_MAIL)
    edit_menu_round_trip(h, field, E_MAIL)

    # The code screen is pushed on the login screen: back with each key, then on for real. Enter
    # in the address field asks for the code, Enter in the code field signs in.
    def ask_for_code():
        h.tab_to("text", "Email address")
        h.key("Return")

    back_twice(h, ask_for_code, lambda: h.wait_for("text", "Verification code"),
               lambda: h.wait_for("text", "Email address"))
    lines_before = len(h.devserver_lines())
    ask_for_code()
    code = h.latest_email_code(after=lines_before)
    h.type_keys(h.tab_to("text", "Verification code"), code)
    h.key("Return")

    steps.connect_button(h, timeout=30)
    row = steps.server_row(h, timeout=30)  # the first server, chosen for a new account

    # The server list: F5 reloads it, Escape and Alt+Left leave it.
    def open_servers():
        h.tab_to("push button", row.name)
        h.key("Return")

    open_servers()
    h.wait_for("push button", "Refresh")
    wait_until("the list's own load", lambda: h.request_count(SERVERS_PATH) > 0, timeout=10)
    before = h.request_count(SERVERS_PATH)
    h.key("F5")
    wait_until("F5 to reload the server list",
               lambda: h.request_count(SERVERS_PATH) > before, timeout=10)
    h.key("Escape")
    h.wait_gone("push button", "Refresh")
    steps.connect_button(h)
    back_twice(h, open_servers, lambda: h.wait_for("push button", "Refresh"),
               lambda: steps.connect_button(h))

    # The language list, pushed from the account tab.
    h.tab_to("push button", "Account")
    h.key("Return")

    def open_languages():
        h.tab_to("push button", "Language")
        h.key("Return")

    back_twice(h, open_languages, lambda: h.wait_for("push button", "العربية"),
               lambda: h.wait_for("push button", "Language"))
    h.tab_to("push button", "Home")
    h.key("Return")

    h.tab_to("push button", "Connect")
    h.key("space")
    steps.connected(h)
    h.tab_to("push button", "Disconnect")
    h.key("Return")
    steps.connect_button(h, timeout=30)

    # Ctrl+Q ends the application as closing its window does.
    app = h.app
    h.key_combo("Control", "q")
    wait_until("Ctrl+Q to end the app", lambda: app.poll() is not None, timeout=20)
    if app.returncode != 0:
        raise JourneyFailure(f"the app ended with {app.returncode} after Ctrl+Q")
    h.app = None
    h.scan_for_secrets()


harness.run_journey(journey)

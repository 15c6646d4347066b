#!/usr/bin/python3
"""The account: Arabic (the interface mirrors: the home and account tabs change sides), back to
English, Log out to the login screen; started again, still signed out."""
import harness
import steps
from harness import JourneyFailure

# "user": the display name of a user without a name, which the e-mail sign-in gives.
ARABIC = {"home": "الرئيسية", "account": "الحساب", "language": "اللغة", "user": "مستخدم"}
ENGLISH = {"home": "Home", "account": "Account", "language": "Language", "user": "User"}


def tabs_in_order(h, names):
    """Fails unless the home tab sits before the account tab in the reading direction."""
    home = h.wait_for("push button", names["home"])
    account = h.wait_for("push button", names["account"])
    hx, _, hw, _ = h.extents(home)
    ax, _, aw, _ = h.extents(account)
    home_centre, account_centre = hx + hw / 2, ax + aw / 2
    right_to_left = names is ARABIC
    if (home_centre > account_centre) != right_to_left:
        raise JourneyFailure(
            f"{'Arabic' if right_to_left else 'English'}: the home tab's centre is at "
            f"{home_centre:g}, the account tab's at {account_centre:g}")


def choose_language(h, row_name, language, names):
    h.press(h.wait_for("push button", row_name))
    h.wait_for("push button", "العربية")
    h.audit("language list")
    h.press(h.wait_for("push button", language))
    # The screen pops itself; the account view is back in the new language.
    h.wait_for("push button", names["language"], timeout=30)
    tabs_in_order(h, names)
    h.wait_for("label", names["user"])


def journey(h):
    harness.require_screens(h.args, *steps.SIGN_IN_SCREENS, *steps.MAIN_SCREENS,
                            "ChooseLanguageScreen.qml")
    if "MenuItem" not in open(f"{h.args.source}/app/ui/screens/main_screen/views/AccountView.qml",
                              encoding="utf-8").read():
        raise harness.Skip("the account view is not built yet")
    h.start_app()
    steps.walk_through_onboarding(h)
    steps.sign_in_with_email(h, audit=False)
    tabs_in_order(h, ENGLISH)
    h.press(h.wait_for("push button", "Account"))
    h.wait_for("push button", "Language")
    h.wait_for("label", ENGLISH["user"])
    h.audit("account")

    choose_language(h, "Language", "العربية", ARABIC)
    choose_language(h, ARABIC["language"], "English", ENGLISH)

    h.press(h.wait_for("push button", "Log out"))
    stay = h.wait_for("push button", "Stay signed in")
    h.audit("log-out dialog")
    # The dialog's own "Log out" shares a parent with "Stay signed in"; the account view's row
    # of the same name lies behind the dialog.
    confirm, box = [], stay
    for _ in range(3):
        box = box.parent
        if box is None:
            break
        confirm = h.find_all("push button", "Log out", root=box)
        if confirm:
            break
    if not confirm:
        raise JourneyFailure("the log-out dialog has no confirm button beside 'Stay signed in'")
    h.press(confirm[0])
    steps.email_field(h)

    h.start_app()
    steps.email_field(h, timeout=30)
    if h.find("push button", "Connect") is not None:
        raise JourneyFailure("signed in again after a restart")
    h.stop_app()
    h.scan_for_secrets()


harness.run_journey(journey)

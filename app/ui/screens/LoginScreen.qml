import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Signing in: an e-mail address that gets a code, or Google in the system browser.
Item {
    id: screen

    readonly property bool canContinue: emailField.text.length > 0
    // Outcomes count only for the steps this screen started.
    property bool _awaitingCode: false
    property string _sentTo
    property int _googleAttempts: 0

    function continueWithEmail() {
        if (!canContinue || UserProvider.isLoading) return;
        _sentTo = emailField.text.trim();
        _awaitingCode = true;
        UserProvider.startLoginWithEmail(_sentTo);
    }

    function continueWithGoogle() {
        ++_googleAttempts;
        UserProvider.startGoogleSignIn();
    }

    Connections {
        target: UserProvider
        function onLoginWithEmailFinished(codeSent) {
            if (!screen._awaitingCode) return;
            screen._awaitingCode = false;
            if (codeSent) Router.pushNamed("verify-code", { email: screen._sentTo, device: "WINDOWS" });
        }
        function onGoogleSignInFinished(signedIn) {
            if (screen._googleAttempts === 0) return;
            --screen._googleAttempts;
            if (signedIn) Router.go("/main");
        }
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: column.implicitHeight + Ui.h(48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        Column {
            id: column
            x: Ui.w(20)
            y: Ui.h(48)
            width: scroll.width - 2 * Ui.w(20)
            spacing: Ui.h(16)

            Image {
                height: Ui.h(220)
                width: parent.width
                fillMode: Image.PreserveAspectFit
                source: Theme.asset("assets/images/capybara_login.png")
                asynchronous: true
                Accessible.ignored: true
            }

            StyledText {
                objectName: "title"
                width: parent.width
                topPadding: Ui.h(8)
                text: I18n.format(qsTr("welcome_to_app"), { app_name: "Tavrin VPN" })
                textStyle: TavrinVpnStyles.titleLarge
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            StyledText {
                objectName: "subtitle"
                width: parent.width
                text: qsTr("login_subtitle")
                textStyle: TavrinVpnStyles.bodyVariant
                font.pixelSize: Ui.sp(15)
                lineHeight: 1.35
                color: AppPalette.bodyText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            InputField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                hintText: qsTr("email_input_hint")
                keyboardType: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                autofillHints: ["email"]
                onEditingComplete: screen.continueWithEmail()
            }

            RoundedFilledButton {
                objectName: "continueButton"
                width: parent.width
                text: qsTr("continue_button")
                variant: "primary"
                action: screen.canContinue ? () => screen.continueWithEmail() : null
            }

            Row {
                id: separator
                width: parent.width
                spacing: Ui.w(20)

                readonly property real lineWidth: Math.max(0, (width - orText.width - 2 * spacing) / 2)

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: separator.lineWidth
                    height: Ui.r(1)
                    color: AppPalette.divider
                }
                StyledText {
                    id: orText
                    text: qsTr("sign_in_with")
                    textStyle: TavrinVpnStyles.subtitleText
                    color: AppPalette.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: separator.lineWidth
                    height: Ui.r(1)
                    color: AppPalette.divider
                }
            }

            SignInButton {
                objectName: "googleButton"
                width: parent.width
                variant: "google"
                action: UserProvider.isLoading ? null : () => screen.continueWithGoogle()
            }
        }
    }

    BusyOverlay {
        objectName: "busyOverlay"
    }
}

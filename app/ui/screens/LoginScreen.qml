import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Signing in: an e-mail address that gets a code, or Google in the system browser.
Item {
    id: screen

    LoginFlow {
        id: flow
        email: emailField.text
    }

    // The address is what the user came here for. The page stack hands the focus to the page
    // itself as the push starts, so the field takes it back when the transition ends, unless the
    // user has meanwhile moved it into the page.
    Component.onCompleted: emailField.focusInput()
    StackView.onActivated: {
        const focused = Window.activeFocusItem;
        if (!focused || focused === screen) emailField.focusInput();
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
                onEditingComplete: flow.continueWithEmail()
            }

            RoundedFilledButton {
                objectName: "continueButton"
                width: parent.width
                text: qsTr("continue_button")
                variant: "primary"
                action: flow.canContinue ? () => flow.continueWithEmail() : null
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
                action: UserProvider.isLoading ? null : () => flow.continueWithGoogle()
            }
        }
    }

    BusyOverlay {
        objectName: "busyOverlay"
        // Only the browser's sign-in can be given up: the other steps end on their own soon.
        cancelAction: flow.googleSigningIn ? () => flow.cancelGoogle() : null
    }
}

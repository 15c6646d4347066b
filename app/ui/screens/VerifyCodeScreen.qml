import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The six-character code from the e-mail: typed here, it signs the user in.
Rectangle {
    id: screen

    property string email
    property string device

    readonly property bool canContinue: codeInput.text.length === codeInput.length
    property bool _awaitingSignIn: false

    function verify() {
        if (!canContinue || UserProvider.isLoading) return;
        _awaitingSignIn = true;
        UserProvider.startVerifyCode(codeInput.text.trim(), device, email);
    }

    color: AppPalette.splashBackground

    // The code field is what the user came here for. The page stack hands the focus to the page
    // itself as the push starts, so the field takes it back when the transition ends, unless the
    // user has meanwhile moved it into the page (typed the code and tabbed on while it slid in).
    Component.onCompleted: codeInput.focusInput()
    StackView.onActivated: {
        const focused = Window.activeFocusItem;
        if (!focused || focused === screen) codeInput.focusInput();
    }

    Connections {
        target: UserProvider
        function onVerifyCodeFinished(signedIn) {
            if (!screen._awaitingSignIn) return;
            screen._awaitingSignIn = false;
            if (signedIn) Router.go("/main");
        }
    }

    TopBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        height: Ui.h(66)
        title: qsTr("verify_code_title")
        showBack: Router.canPop
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Ui.w(16)
        anchors.rightMargin: Ui.w(16)
        anchors.bottomMargin: Ui.h(24)

        // What is left after the content, shared 80 : 361 above the texts and above the button.
        readonly property real freeSpace: Math.max(0, height - content.implicitHeight - continueButton.height)

        Column {
            id: content
            y: body.freeSpace * 80 / 441
            width: parent.width
            spacing: Ui.h(12)

            StyledText {
                objectName: "subtitle"
                width: parent.width
                text: qsTr("verify_code_subtitle")
                textStyle: TavrinVpnStyles.dialogTitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            StyledText {
                objectName: "description"
                width: parent.width
                text: qsTr("verify_code_description")
                textStyle: TavrinVpnStyles.dialogBody
                color: AppPalette.bodyText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                width: parent.width
                height: Ui.h(12)
            }

            CodeInput {
                id: codeInput
                objectName: "codeInput"
                width: parent.width
                onAccepted: screen.verify()
            }

            Item {
                width: parent.width
                height: Ui.h(8)
            }

            ResendCodeTimer {
                objectName: "resendTimer"
                width: parent.width
                action: () => UserProvider.startResendVerificationCode(screen.email)
            }
        }

        RoundedFilledButton {
            id: continueButton
            objectName: "continueButton"
            anchors.bottom: parent.bottom
            width: parent.width
            text: qsTr("continue_button")
            variant: "primary"
            action: screen.canContinue ? () => screen.verify() : null
        }
    }

    BusyOverlay {
        objectName: "busyOverlay"
    }
}

import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The six-character code from the e-mail: typed here, it signs the user in.
Rectangle {
    id: screen

    property string email
    property string device

    VerifyCodeFlow {
        id: flow
        email: screen.email
        device: screen.device
        code: codeInput.text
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

    TopBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        height: Ui.h(66)
        title: qsTr("verify_code_title")
        showBack: Router.canPop
    }

    // A short window scrolls the texts, the field and the button instead of laying them over each
    // other.
    Flickable {
        id: body
        objectName: "body"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + gap + continueButton.height + bottomMargin)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        readonly property real sideMargin: Ui.w(16)
        readonly property real bottomMargin: Ui.h(24)
        // The least room between the content and the button.
        readonly property real gap: Ui.h(24)
        // What is left after the content, shared 80 : 361 above the texts and above the button.
        readonly property real freeSpace: Math.max(0, height - bottomMargin - gap - content.implicitHeight - continueButton.height)

        Column {
            id: content
            x: body.sideMargin
            y: body.freeSpace * 80 / 441
            width: body.width - 2 * body.sideMargin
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
                onAccepted: flow.verify()
            }

            Item {
                width: parent.width
                height: Ui.h(8)
            }

            ResendCodeTimer {
                objectName: "resendTimer"
                width: parent.width
                action: () => flow.resend()
            }
        }

        RoundedFilledButton {
            id: continueButton
            objectName: "continueButton"
            x: body.sideMargin
            y: body.contentHeight - body.bottomMargin - height
            width: body.width - 2 * body.sideMargin
            text: qsTr("continue_button")
            variant: "primary"
            action: flow.canContinue ? () => flow.verify() : null
            // Reached with Tab in a short window, the button scrolls into sight.
            onActiveFocusChanged: if (activeFocus) body.contentY = body.contentHeight - body.height
        }
    }

    BusyOverlay {
        objectName: "busyOverlay"
    }
}

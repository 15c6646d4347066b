import QtQuick
import Tavrin.Ui

// Asks before signing out. Closes with true for "log out", false for "stay", and null when it is
// dismissed otherwise.
DialogPopup {
    id: dialog

    contentItem: BaseDialog {
        objectName: "logoutDialog"
        title: qsTr("logout_dialog_title")
        onDismissed: dialog.close()

        Column {
            width: parent.width
            spacing: Ui.h(18)

            Image {
                width: parent.width
                height: Ui.h(198)
                source: Theme.asset("assets/images/capybara_logout.png")
                sourceSize: Qt.size(0, Math.ceil(height * Screen.devicePixelRatio))
                fillMode: Image.PreserveAspectFit
                smooth: true
                Accessible.ignored: true
            }
            StyledText {
                width: parent.width
                text: qsTr("logout_dialog_title")
                textStyle: TavrinVpnStyles.dialogTitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            StyledText {
                width: parent.width
                text: qsTr("logout_dialog_body")
                textStyle: TavrinVpnStyles.dialogBody
                color: AppPalette.bodyText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RoundedFilledButton {
                objectName: "logoutStayButton"
                // The safe choice has the keyboard when the dialog opens.
                focus: true
                width: parent.width
                text: qsTr("logout_stay")
                variant: "primary"
                action: () => dialog.finish(false)
            }
            RoundedFilledButton {
                objectName: "logoutConfirmButton"
                width: parent.width
                text: qsTr("logout_confirm")
                variant: "secondary"
                action: () => dialog.finish(true)
            }
        }
    }
}

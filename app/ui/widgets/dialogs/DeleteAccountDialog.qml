import QtQuick
import Tavrin.Ui

// Asks before deleting the account. Closes with true for "delete account", and null when it is
// dismissed.
DialogPopup {
    id: dialog

    contentItem: BaseDialog {
        objectName: "deleteAccountDialog"
        // The close button has the keyboard first, so that Enter never deletes by accident.
        closeButtonTakesFocus: true
        title: qsTr("delete_account_dialog_title")
        onDismissed: dialog.close()

        Column {
            width: parent.width
            spacing: Ui.h(18)

            Image {
                width: parent.width
                height: Ui.h(198)
                source: Theme.asset("assets/images/capybara_delete.png")
                sourceSize: Qt.size(0, Math.ceil(height * Screen.devicePixelRatio))
                fillMode: Image.PreserveAspectFit
                smooth: true
                Accessible.ignored: true
            }
            StyledText {
                width: parent.width
                text: qsTr("delete_account_dialog_title")
                textStyle: TavrinVpnStyles.dialogTitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            RoundedFilledButton {
                objectName: "deleteAccountConfirmButton"
                width: parent.width
                text: qsTr("delete_account")
                variant: "secondary"
                action: () => dialog.finish(true)
            }
        }
    }
}

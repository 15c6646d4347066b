import QtQuick
import QtQuick.Window
import Tavrin.Ui

// The blocking update page: the capybara under a dimmed layer and a dialog whose only action
// opens the store listing. There is no way back from it.
Rectangle {
    id: screen
    objectName: "forceUpdateScreen"

    color: AppPalette.splashBackground
    focus: true

    // Back navigation is refused: the back keys (and the mouse's back button) end here, and a
    // window-wide shortcut never sees them.
    function _isBackKey(event) {
        return event.key === Qt.Key_Back || event.key === Qt.Key_Escape
            || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))
            || event.key === Qt.Key_Backspace;
    }
    Keys.onShortcutOverride: (event) => event.accepted = _isBackKey(event)
    Keys.onPressed: (event) => {
        if (_isBackKey(event)) event.accepted = true;
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
    }

    AnimatedImage {
        objectName: "updateAnimation"
        anchors.centerIn: parent
        height: Ui.h(210)
        fillMode: Image.PreserveAspectFit
        source: Theme.asset("assets/images/capybara_with_oranges.gif")
        playing: screen.Window.window !== null
                 && screen.Window.window.visibility !== Window.Hidden
                 && screen.Window.window.visibility !== Window.Minimized
        Accessible.ignored: true
    }

    Rectangle {
        anchors.fill: parent
        color: "#991F1F22"
    }

    BaseDialog {
        objectName: "forceUpdateDialog"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Ui.w(16)
        anchors.rightMargin: Ui.w(16)
        height: Math.min(implicitHeight, parent.height - 2 * Ui.h(16))
        showCloseButton: false
        title: qsTr("force_update_title")

        Column {
            width: parent.width

            Item {
                width: 1
                height: Ui.h(30)
            }
            Image {
                width: parent.width
                height: Ui.h(160)
                source: Theme.asset("assets/images/capybara_with_confetti.png")
                sourceSize: Qt.size(0, Math.ceil(height * Screen.devicePixelRatio))
                fillMode: Image.PreserveAspectFit
                smooth: true
                Accessible.ignored: true
            }
            Item {
                width: 1
                height: Ui.h(12)
            }
            StyledText {
                objectName: "forceUpdateTitle"
                width: parent.width
                text: qsTr("force_update_title")
                textStyle: TavrinVpnStyles.dialogTitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item {
                width: 1
                height: Ui.h(12)
            }
            StyledText {
                width: parent.width
                text: qsTr("force_update_body")
                textStyle: TavrinVpnStyles.dialogBody
                color: AppPalette.bodyText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                width: 1
                height: Ui.h(18)
            }
            RoundedFilledButton {
                objectName: "updateButton"
                width: parent.width
                text: qsTr("app_update_update")
                variant: "primary"
                action: () => ForceUpdateService.startOpenStore()
            }
        }
    }
}

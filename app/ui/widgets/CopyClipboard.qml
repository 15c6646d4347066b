import QtQuick
import Tavrin.Ui

// A blue text with a copy icon; a tap copies the text and confirms it with a notice.
Item {
    id: copy

    property string text

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onSpacePressed: activate()

    function activate() {
        Extensions.copyToClipboard(copy.text);
        SnackBarService.show(qsTr("copy_clipboard_snackbar"), "success");
    }

    Row {
        id: row
        spacing: Ui.w(6)
        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            text: copy.text
            textStyle: TavrinVpnStyles.titleSmall
            color: AppPalette.copyBlue
        }
        SvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            path: "assets/icons/copy.svg"
            color: AppPalette.copyBlue
            size: Ui.r(20)
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: copy.activate()
    }
}

import QtQuick
import Tavrin.Ui

// A blue text with a copy icon; a tap copies the text and confirms it with a notice. With nothing
// to copy it is neither shown nor a Tab stop.
Item {
    id: copy

    property string text

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    visible: text !== ""
    activeFocusOnTab: visible
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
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

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -Ui.r(4)
        radius: Ui.r(8)
        color: "transparent"
        visible: copy.activeFocus
        border.width: 2
        border.color: AppPalette.mainText
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: copy.activate()
    }
}

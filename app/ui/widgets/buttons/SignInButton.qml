import QtQuick
import Tavrin.Ui

// "Continue with Google": a flat grey pill with the multicolour mark.
Rectangle {
    id: button

    property string variant: "google"
    property var action: null

    readonly property bool interactive: typeof action === "function"

    implicitWidth: parent ? parent.width : label.implicitWidth + Ui.r(24) + row.spacing + Ui.w(48)
    implicitHeight: Ui.h(54)
    radius: Ui.r(32)
    color: AppPalette.border
    opacity: interactive ? (mouse.pressed ? 0.85 : 1) : 0.6

    // Keeps the Tab stop while it holds the focus (Qt refuses to take it from the focused item).
    activeFocusOnTab: interactive || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    function activate() {
        if (interactive) action();
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Ui.w(10)
        SvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            path: "assets/icons/google.svg"
            size: Ui.r(24)
        }
        // A long translation first shrinks to three quarters of its size, then is cut short.
        StyledText {
            id: label
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, button.width - Ui.w(48) - Ui.r(24) - row.spacing))
            text: qsTr("google_sign_in")
            textStyle: TavrinVpnStyles.bodyVariant
            color: AppPalette.googleLabel
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(font.pixelSize * 0.75)
            elide: Text.ElideRight
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.width: button.activeFocus ? 2 : 0
        border.color: AppPalette.mainText
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: button.interactive
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activate()
    }
}

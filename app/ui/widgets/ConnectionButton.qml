import QtQuick
import Tavrin.Ui

// Connects and disconnects. Its look follows the tunnel status; while a dial or a hang-up is
// under way it shows a spinner and ignores taps. Neither call is awaited: progress shows through
// the status. While a dropped tunnel is being brought back it says so and offers to cancel, which
// is the user's Disconnect.
Rectangle {
    id: button

    readonly property string status: VpnProvider.status
    readonly property bool reconnecting: VpnProvider.isReconnecting
    readonly property bool busy: !reconnecting
                                 && (status === "connecting" || status === "disconnecting")
    readonly property color foreground: reconnecting ? AppPalette.warningRed
                                       : status === "connected" ? AppPalette.warningRed
                                       : status === "disconnected" ? AppPalette.white
                                       : AppPalette.hintText
    readonly property string label: reconnecting ? qsTr("reconnecting") + " · " + qsTr("cancel")
                                   : status === "connected" ? qsTr("disconnect")
                                   : status === "disconnected" ? qsTr("connect")
                                   : status === "connecting" ? qsTr("connecting")
                                   : qsTr("disconnecting")
    readonly property bool _windowShown: Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized

    function activate() {
        if (reconnecting || status === "connected")
            VpnProvider.startDisconnect(true);
        else if (status === "disconnected")
            VpnProvider.startConnect();
    }

    implicitWidth: parent ? parent.width : content.implicitWidth + 2 * Ui.r(16)
    implicitHeight: Ui.h(58)
    radius: Ui.r(32)
    color: reconnecting || status === "connected" ? AppPalette.lightRed
         : status === "disconnected" ? AppPalette.accentGreen
         : AppPalette.divider

    Behavior on color {
        enabled: button._windowShown
        ColorAnimation { duration: 300 }
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    Row {
        id: content
        anchors.centerIn: parent
        spacing: Ui.w(10)

        SvgIcon {
            objectName: "powerIcon"
            anchors.verticalCenter: parent.verticalCenter
            visible: !button.busy && !button.reconnecting
            path: "assets/icons/power.svg"
            color: button.foreground
            size: Ui.r(20)
        }
        Spinner {
            objectName: "spinner"
            anchors.verticalCenter: parent.verticalCenter
            // Hidden with the window, so that it does not turn where nobody sees it.
            visible: (button.busy || button.reconnecting) && button._windowShown
            size: Ui.r(15)
            strokeWidth: Ui.r(1.5)
            color: button.foreground
        }
        StyledText {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, button.width - 2 * Ui.r(16) - Ui.r(20) - content.spacing)
            text: button.label
            textStyle: TavrinVpnStyles.connectionButtonText
            color: button.foreground
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    // Keyboard focus only: a pointer gives no hover, focus or press effect.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        visible: button.activeFocus
        border.width: 2
        border.color: AppPalette.mainText
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: button.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: button.activate()
    }
}

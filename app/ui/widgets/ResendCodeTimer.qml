import QtQuick
import Tavrin.Ui

// Counts down a minute before another code may be asked for, then offers the link that asks for
// it. The countdown is a clock: it keeps running while the window is hidden.
Item {
    id: root

    // Called without waiting for it when the link is used.
    property var action: null
    // One tick of the countdown; tests shorten it.
    property int interval: 1000
    readonly property int startSeconds: 60
    property int secondsLeft: startSeconds
    readonly property bool counting: timer.running && secondsLeft > 0

    function resend() {
        if (counting) return;
        const keyboard = link.activeFocus;
        if (typeof action === "function") action();
        _start();
        // The link goes; the keyboard stays here, on the countdown that replaces it.
        if (keyboard) countdown.forceActiveFocus(Qt.OtherFocusReason);
    }

    function _start() {
        secondsLeft = startSeconds;
        timer.start();
    }

    implicitWidth: Math.max(countdown.implicitWidth, link.implicitWidth)
    implicitHeight: counting ? countdown.implicitHeight : link.implicitHeight

    Component.onCompleted: _start()

    Timer {
        id: timer
        interval: root.interval
        repeat: true
        onTriggered: {
            // At 0 the countdown is over and the link shows; 0 itself is never shown.
            root.secondsLeft = root.secondsLeft - 1;
            if (root.secondsLeft <= 0) stop();
        }
    }

    StyledText {
        id: countdown
        objectName: "countdown"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.counting
        text: root.counting ? I18n.format(qsTr("new_code_in"), [root.secondsLeft]) : ""
        textStyle: TavrinVpnStyles.bodyVariant
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    StyledText {
        id: link
        objectName: "resendLink"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !root.counting
        text: qsTr("send_new_code")
        textStyle: TavrinVpnStyles.bodyVariant
        color: AppPalette.accentGreen
        horizontalAlignment: Text.AlignHCenter
        // Tab passes over it while it is hidden.
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: root.resend()
        Keys.onReturnPressed: root.resend()
        Keys.onEnterPressed: root.resend()
        Keys.onSpacePressed: root.resend()

        Rectangle {
            anchors.fill: parent
            anchors.margins: -Ui.r(4)
            radius: Ui.r(6)
            color: "transparent"
            border.width: link.activeFocus ? 2 : 0
            border.color: AppPalette.mainText
        }

        MouseArea {
            anchors.fill: parent
            anchors.margins: -Ui.r(8)
            cursorShape: Qt.PointingHandCursor
            onClicked: root.resend()
        }
    }
}

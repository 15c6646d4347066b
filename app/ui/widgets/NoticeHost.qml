import QtQuick
import Tavrin.Ui

// Shows the notices of SnackBarService one at a time, each for `displayTime`, the next waiting
// in the queue (a NoticeQueue) until the current one is gone.
Item {
    id: host

    property alias displayTime: queue.displayTime
    readonly property string current: queue.message
    readonly property int pending: queue.pending
    readonly property bool showing: queue.showing

    // SnackBarService's way in.
    function enqueue(message, icon, color) {
        queue.enqueue(message, icon, color);
    }

    NoticeQueue {
        id: queue
    }

    Rectangle {
        id: notice
        objectName: "snackBar"

        readonly property string message: queue.message
        readonly property url icon: queue.icon

        color: queue.background
        visible: queue.showing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Ui.w(15)
        height: content.implicitHeight + 2 * Ui.h(14)
        radius: Ui.r(58)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: message

        Row {
            id: content
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Ui.w(20)
            anchors.rightMargin: Ui.w(20)
            spacing: Ui.w(10)
            Image {
                objectName: "noticeIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: Ui.r(24)
                height: width
                // Drawn at the screen's own pixel density, so it stays sharp on high-DPI screens.
                sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                    Math.ceil(height * Screen.devicePixelRatio))
                source: notice.icon
            }
            StyledText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - Ui.r(24) - parent.spacing
                text: notice.message
                textStyle: TavrinVpnStyles.bodyVariant
                color: "white"
                wrapMode: Text.Wrap
            }
        }
    }
}

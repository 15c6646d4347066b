import QtQuick
import Tavrin.Ui

// Shows the notices of SnackBarService one at a time, each for `displayTime`, the next waiting
// in the queue until the current one is gone.
Item {
    id: host

    property int displayTime: 4000
    property var _queue: []
    readonly property string current: notice.message
    readonly property int pending: _queue.length
    readonly property bool showing: notice.message !== ""

    function enqueue(message, icon, color) {
        _queue = _queue.concat([{ message: message, icon: icon, color: color }]);
        if (!showing) _next();
    }

    function _next() {
        if (_queue.length === 0) {
            notice.message = "";
            return;
        }
        const item = _queue[0];
        _queue = _queue.slice(1);
        notice.icon = item.icon;
        notice.background = item.color;
        notice.message = item.message;
        timer.restart();
    }

    Timer {
        id: timer
        interval: host.displayTime
        onTriggered: host._next()
    }

    Rectangle {
        id: notice
        objectName: "snackBar"

        property string message
        property url icon
        property alias background: notice.color

        visible: message !== ""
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
                anchors.verticalCenter: parent.verticalCenter
                width: Ui.r(24)
                height: width
                sourceSize: Qt.size(width, height)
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

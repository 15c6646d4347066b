import QtQuick

// Wraps the routed interface and keeps the forced-update gate current: a check whenever the
// application comes back to the foreground, and blocking switched on 3 s after start.
// `service` offers refresh() and refreshAndEnableBlocking(); without one the listener is idle.
Item {
    id: listener

    default property alias child: content.data
    property var service: null
    property int blockingDelay: 3000
    property bool _wasInBackground: false

    function _check() {
        if (service) service.refresh();
    }

    function _enableBlocking() {
        if (service) service.refreshAndEnableBlocking();
    }

    Item {
        id: content
        anchors.fill: parent
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state !== Qt.ApplicationActive) {
                listener._wasInBackground = true;
            } else if (listener._wasInBackground) {
                listener._wasInBackground = false;
                listener._check();
            }
        }
    }

    Timer {
        interval: listener.blockingDelay
        running: true
        onTriggered: listener._enableBlocking()
    }
}

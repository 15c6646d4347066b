import QtQuick
import QtQuick as QQ
import Tavrin.Ui

// The servers under the add-country card, separated by thin lines, in a list that can always be
// pulled down, even when it is short. A pull past the threshold runs `refreshAction`; the amber
// indicator shows while the owner reports `refreshing`.
Item {
    id: root

    // ServersProvider's server maps, in its order.
    property var servers: []
    // Starts a refresh; the owner sets `refreshing` until it has completed.
    property var refreshAction: null
    property bool refreshing: false
    readonly property real pullThreshold: Ui.h(80)

    // A refresh already shown is not started again.
    function refresh() {
        if (!refreshing && typeof refreshAction === "function") refreshAction();
    }

    // The add-country sheet; its content, with the typed text, lives while the sheet is open.
    function showAddCountrySheet() {
        addCountrySheet.open();
    }

    ListView {
        id: list
        objectName: "serverListView"

        // How far the list is pulled down past its top.
        readonly property real pull: Math.max(0, originY - contentY)
        property bool _armed: false

        anchors.fill: parent
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        boundsMovement: Flickable.FollowBoundsBehavior
        // Rebuilt only when the number of servers changes, so the rows keep their timers and
        // values when the provider announces other changes.
        model: root.servers.length

        onContentYChanged: if (dragging) _armed = pull >= root.pullThreshold
        onDragEnded: {
            if (_armed) root.refresh();
            _armed = false;
        }

        header: Column {
            width: ListView.view ? ListView.view.width : 0

            AddCountryCard {
                objectName: "addCountryCard"
                width: parent.width
                action: () => root.showAddCountrySheet()
            }
            Item {
                width: parent.width
                height: Ui.h(16)
            }
            Separator {
                visible: root.servers.length > 0
            }
        }

        delegate: Column {
            id: entry

            required property int index

            width: ListView.view ? ListView.view.width : 0

            ServerItem {
                objectName: "serverItem_" + entry.index
                width: parent.width
                server: root.servers[entry.index] || ({})
                // Keeps the row in sight when the keyboard brings it into focus.
                onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(entry.index, ListView.Contain)
            }
            Separator {
                visible: entry.index < root.servers.length - 1
            }
        }
    }

    Rectangle {
        id: indicator
        objectName: "refreshIndicator"

        readonly property real restY: Ui.h(16)

        anchors.horizontalCenter: parent.horizontalCenter
        width: Ui.r(40)
        height: width
        radius: width / 2
        color: "white"
        border.width: 1
        border.color: AppPalette.border
        visible: root.refreshing || list.pull > 0
        opacity: root.refreshing ? 1 : Math.min(1, list.pull / root.pullThreshold)
        // Follows the finger down to its resting place.
        y: root.refreshing ? restY
                            : -height + (restY + height) * Math.min(1, list.pull / root.pullThreshold)
        Accessible.role: Accessible.Animation
        Accessible.name: qsTr("loading")
        Accessible.ignored: !root.refreshing

        Spinner {
            anchors.centerIn: parent
            size: Ui.r(22)
            strokeWidth: Ui.r(2.5)
            color: AppPalette.amber
        }
    }

    BottomSheet {
        id: addCountrySheet
        objectName: "addCountrySheet"
        accessibleName: qsTr("add_country_dialog_title")

        QQ.Loader {
            width: parent.width
            focus: true
            active: addCountrySheet.visible

            sourceComponent: AddCountryDialog {
                sheet: addCountrySheet
            }
        }
    }

    component Separator: Rectangle {
        width: parent ? parent.width : 0
        height: Ui.h(1)
        color: AppPalette.divider
    }
}

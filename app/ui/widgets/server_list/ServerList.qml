import QtQuick
import Tavrin.Ui

// The servers under the add-country card, separated by thin lines, in a list that can always be
// pulled down, even when it is short. A pull past the threshold runs `refreshAction`; the amber
// indicator stays until the owner calls refreshFinished().
Item {
    id: root

    // ServersProvider's server maps, in its order.
    property var servers: []
    // Starts a refresh; its end comes back through refreshFinished().
    property var refreshAction: null
    readonly property bool refreshing: _refreshing
    readonly property real pullThreshold: Ui.h(80)

    property bool _refreshing: false

    // Runs the refresh action and shows the indicator until refreshFinished(); a refresh already
    // shown is not started again.
    function refresh() {
        if (_refreshing) return;
        _refreshing = true;
        if (typeof refreshAction === "function") refreshAction();
    }

    function refreshFinished() {
        _refreshing = false;
    }

    // Opens the add-country sheet; it is built here and destroyed when it closes.
    function showAddCountrySheet() {
        const sheet = addCountrySheet.createObject(root);
        sheet.open();
        return sheet;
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
        visible: root._refreshing || list.pull > 0
        opacity: root._refreshing ? 1 : Math.min(1, list.pull / root.pullThreshold)
        // Follows the finger down to its resting place.
        y: root._refreshing ? restY
                            : -height + (restY + height) * Math.min(1, list.pull / root.pullThreshold)
        Accessible.role: Accessible.Animation
        Accessible.name: qsTr("loading")
        Accessible.ignored: !root._refreshing

        Spinner {
            anchors.centerIn: parent
            size: Ui.r(22)
            strokeWidth: Ui.r(2.5)
            color: AppPalette.amber
        }
    }

    Component {
        id: addCountrySheet

        BottomSheet {
            id: sheet
            objectName: "addCountrySheet"
            accessibleName: qsTr("add_country_dialog_title")
            initialFocusItem: dialog.inputField.inputItem
            onClosed: sheet.destroy()

            AddCountryDialog {
                id: dialog
                sheet: sheet
            }
        }
    }

    component Separator: Rectangle {
        width: parent ? parent.width : 0
        height: Ui.h(1)
        color: AppPalette.divider
    }
}

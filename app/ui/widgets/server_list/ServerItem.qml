import QtQuick
import Tavrin.Ui

// One server of the list: flag, name and country, and at the end the check mark of the selected
// server or a simulated latency that changes every few seconds. A tap on another server selects
// it and closes the list; a tap on the selected one does nothing.
Rectangle {
    id: item

    // {id, name, country, flag}
    property var server: ({})
    property int _currentPing: PingSimulator.generateRandomPing()

    readonly property var _selectedServer: VpnProvider.server
    readonly property bool selected: _selectedServer !== null && _selectedServer !== undefined
                                     && server !== null && server !== undefined
                                     && _selectedServer.id === server.id
    readonly property bool _windowShown: Window.window !== null
                                         && Window.window.visibility !== Window.Hidden
                                         && Window.window.visibility !== Window.Minimized

    implicitWidth: parent ? parent.width : Ui.w(390)
    implicitHeight: row.implicitHeight + 2 * Ui.r(16)
    color: selected ? AppPalette.lightGreen : "white"

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: (server.name || "") + ", " + (server.country || "")
                     + (selected ? ", " + qsTr("selected") : "")
    Accessible.description: selected ? "" : indicator.description
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    function activate() {
        if (selected) return;
        // Not awaited: the list is gone by the time the new server answers.
        VpnProvider.startChangeServer(server.id);
        Router.pop();
    }

    Timer {
        objectName: "pingTimer"
        interval: PingSimulator.period
        repeat: true
        running: item._windowShown
        onTriggered: item._currentPing = PingSimulator.generateRandomPing()
    }

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Ui.r(16)
        anchors.rightMargin: Ui.r(16)
        spacing: Ui.w(10)

        Image {
            id: flag
            anchors.verticalCenter: parent.verticalCenter
            width: Ui.r(24)
            height: width
            sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                Math.ceil(height * Screen.devicePixelRatio))
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: true
            source: item.server.flag || ""
            Accessible.ignored: true
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - flag.width - trailing.width - 2 * row.spacing

            StyledText {
                objectName: "serverName"
                width: parent.width
                text: item.server.name || ""
                textStyle: TavrinVpnStyles.titleMedium
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.ignored: true
            }
            StyledText {
                objectName: "serverCountry"
                width: parent.width
                text: item.server.country || ""
                textStyle: TavrinVpnStyles.titleSmall
                color: AppPalette.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.ignored: true
            }
        }

        Item {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            width: item.selected ? checkMark.width : indicator.width
            height: item.selected ? checkMark.height : indicator.height

            SvgIcon {
                id: checkMark
                objectName: "checkMark"
                visible: item.selected
                path: "assets/icons/check_mark.svg"
                color: AppPalette.accentGreen
                size: Ui.r(24)
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("selected")
            }
            AvailabilityIndicator {
                id: indicator
                objectName: "availability"
                visible: !item.selected
                ping: item._currentPing
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: item.activeFocus ? 2 : 0
        border.color: AppPalette.mainText
    }

    // The whole row is one target.
    MouseArea {
        anchors.fill: parent
        cursorShape: item.selected ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: item.activate()
    }

    // The latency icon, untinted, with its value in words for assistive technology.
    component AvailabilityIndicator: SvgIcon {
        property int ping: -1
        readonly property string description: ping < 0 ? qsTr("ping_unavailable")
                                                       : I18n.format(qsTr("ping_ms"), [ping])

        path: PingSimulator.availabilityIcon(ping)
        size: Ui.r(48)
        Accessible.role: Accessible.Graphic
        Accessible.name: description
    }
}

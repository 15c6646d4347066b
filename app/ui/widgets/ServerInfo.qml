import QtQuick
import QtQuick.Shapes
import Tavrin.Ui

// The selected server above the connection button. A tap opens the server list. While the tunnel
// is up the row tightens (the name loses its bold weight and the arrow follows the name) and the
// server's address slides in with a copy control. The row runs left to right in every language.
Item {
    id: info

    readonly property bool connected: VpnProvider.status === "connected"
    readonly property var server: VpnProvider.server
    readonly property bool hasServer: server !== null && server !== undefined
    readonly property string serverName: hasServer ? server.name : ""
    readonly property string ipAddress: hasServer && server.ipAddress ? server.ipAddress : ""
    readonly property bool _windowShown: Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized
    // 0 disconnected look, 1 connected look.
    property real t: connected ? 1 : 0

    Behavior on t {
        enabled: info._windowShown
        NumberAnimation {
            duration: 350
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    function openServers() {
        Router.push("/main/servers");
    }

    implicitWidth: parent ? parent.width : Ui.w(300)
    implicitHeight: Math.max(Ui.r(28), name.implicitHeight, arrow.height, address.implicitHeight)
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Item {
        id: serverButton
        objectName: "serverButton"

        readonly property real arrowSize: Ui.r(24)
        readonly property real flagWidth: info.hasServer ? Ui.r(28) + Ui.w(16 - 6 * info.t) : 0
        // The name ends where the content, kept 24 units short of the available width, ends.
        readonly property real nameEnd: flag.visible ? flagWidth + name.width : name.width

        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width - rightPart.width
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: info.hasServer ? info.serverName : qsTr("choose_server")
        Accessible.onPressAction: info.openServers()
        Keys.onReturnPressed: info.openServers()
        Keys.onEnterPressed: info.openServers()
        Keys.onSpacePressed: info.openServers()

        Item {
            id: flag
            objectName: "flag"
            visible: info.hasServer
            anchors.verticalCenter: parent.verticalCenter
            width: Ui.r(28)
            height: width

            Image {
                id: flagImage
                objectName: "flagImage"
                anchors.fill: parent
                source: info.hasServer ? info.server.flag : ""
                sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                    Math.ceil(height * Screen.devicePixelRatio))
                fillMode: Image.PreserveAspectCrop
                cache: true
                smooth: true
            }
            // Crops the flag to a circle by painting the corners in the card's white: a shape
            // draws with every scene graph backend, where a mask effect needs shaders.
            Shape {
                id: corners
                readonly property real d: flag.width
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    fillColor: "white"
                    strokeColor: "transparent"
                    fillRule: ShapePath.OddEvenFill
                    PathSvg {
                        readonly property real d: corners.d
                        path: "M 0 0 H " + d + " V " + d + " H 0 Z "
                              + "M 0 " + d / 2 + " A " + d / 2 + " " + d / 2 + " 0 1 0 " + d + " " + d / 2
                              + " A " + d / 2 + " " + d / 2 + " 0 1 0 0 " + d / 2 + " Z"
                    }
                }
            }
        }

        StyledText {
            id: name
            objectName: "serverName"
            x: flag.visible ? serverButton.flagWidth : 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, serverButton.width - serverButton.arrowSize - x))
            text: info.hasServer ? info.serverName : qsTr("choose_server")
            textStyle: TavrinVpnStyles.titleMedium
            // Bold while disconnected, the style's own weight once connected.
            font.weight: Math.round(600 - (600 - TavrinVpnStyles.titleMedium.weight) * info.t)
            color: AppPalette.mainText
            horizontalAlignment: Text.AlignLeft
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        SvgIcon {
            id: arrow
            objectName: "arrow"
            readonly property real atEnd: serverButton.width - width
            readonly property real afterName: serverButton.nameEnd + Ui.w(6) * info.t
            anchors.verticalCenter: parent.verticalCenter
            x: atEnd + (Math.min(afterName, atEnd) - atEnd) * info.t
            path: "assets/icons/arrow_right.svg"
            color: AppPalette.secondaryText
            size: serverButton.arrowSize
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: -Ui.r(4)
            radius: Ui.r(8)
            color: "transparent"
            visible: serverButton.activeFocus
            border.width: 2
            border.color: AppPalette.mainText
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: info.openServers()
        }
    }

    // The divider and the address with its copy control, sliding in from the right.
    Item {
        id: rightPart
        objectName: "addressPart"
        readonly property real fullWidth: Ui.w(12) + Ui.r(1) + Ui.w(12) + address.implicitWidth
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // A server without an address has nothing to copy: no divider, no control, no Tab stop.
        width: info.ipAddress === "" ? 0 : fullWidth * info.t
        visible: info.t > 0 && info.ipAddress !== ""
        opacity: info.t
        // Clipped only while it slides: once in, the copy control's focus ring may reach past it.
        clip: info.t < 1

        Row {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            Item { width: Ui.w(12); height: 1 }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Ui.r(1)
                height: Ui.r(28)
                color: AppPalette.border
            }
            Item { width: Ui.w(12); height: 1 }
            CopyClipboard {
                id: address
                objectName: "address"
                anchors.verticalCenter: parent.verticalCenter
                text: info.ipAddress
                Accessible.name: qsTr("your_ip") + " " + info.ipAddress
            }
        }
    }
}

import QtQuick
import Qt5Compat.GraphicalEffects
import Tavrin.Ui

// The promotional picture under the account menu: a 358:136 box as wide as the space allows,
// never taller than 136 units nor than the space, centred, with rounded corners. A tap opens the
// promotional web page.
Item {
    id: banner

    readonly property real aspectRatio: 358 / 136
    readonly property real boxHeight: Math.max(0, Math.min(width / aspectRatio, Ui.h(136), height))
    // The software renderer draws no shader effects; the picture's own rounded corners then stand
    // in for the mask.
    readonly property bool _canMask: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: parent ? parent.width : Ui.w(358)
    implicitHeight: Ui.h(136)

    function activate() {
        ExternalLinks.openPromo();
    }

    Item {
        id: box
        objectName: "bannerBox"
        anchors.centerIn: parent
        width: banner.boxHeight * banner.aspectRatio
        height: banner.boxHeight
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: qsTr("app_name")
        Accessible.onPressAction: banner.activate()
        Keys.onReturnPressed: banner.activate()
        Keys.onEnterPressed: banner.activate()
        Keys.onSpacePressed: banner.activate()

        Image {
            id: picture
            objectName: "bannerPicture"
            anchors.fill: parent
            visible: !banner._canMask
            source: Theme.asset("assets/images/banner.png")
            sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                Math.ceil(height * Screen.devicePixelRatio))
            fillMode: Image.Stretch
            smooth: true
        }
        Rectangle {
            id: corners
            anchors.fill: parent
            visible: false
            radius: Ui.r(24)
        }
        OpacityMask {
            anchors.fill: parent
            visible: banner._canMask
            source: picture
            maskSource: corners
        }

        Rectangle {
            anchors.fill: parent
            radius: Ui.r(24)
            color: "transparent"
            border.width: box.activeFocus ? 2 : 0
            border.color: AppPalette.mainText
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: banner.activate()
        }
    }
}

import QtQuick
import Tavrin.Ui

// A transparent top bar with a centred title and, where the page can go back, a back arrow.
Item {
    id: bar

    property string title
    property bool showBack: false

    implicitWidth: parent ? parent.width : 0
    implicitHeight: Ui.h(56)

    StyledText {
        objectName: "title"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * Ui.w(56))
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: bar.title
        textStyle: TavrinVpnStyles.titleMedium
        Accessible.role: Accessible.TitleBar
        Accessible.name: bar.title
    }

    Item {
        id: back
        objectName: "backButton"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Ui.h(48)
        height: width
        activeFocusOnTab: visible
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("back")
        Accessible.onPressAction: Router.pop()
        Keys.onReturnPressed: Router.pop()
        Keys.onEnterPressed: Router.pop()
        Keys.onSpacePressed: Router.pop()

        SvgIcon {
            anchors.centerIn: parent
            path: "assets/icons/arrow_back.svg"
            color: AppPalette.mainText
            size: Ui.r(24)
            mirror: I18n.rightToLeft
        }
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: Ui.r(4)
            radius: width / 2
            color: "transparent"
            visible: back.activeFocus
            border.width: 2
            border.color: AppPalette.mainText
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: Router.pop()
        }
    }
}

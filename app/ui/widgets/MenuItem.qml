import QtQuick
import QtQuick.Layouts
import Tavrin.Ui

// One row of the account menu: icon, title and, for rows that lead to a page, an arrow. The whole
// row is one tap target.
Item {
    id: item

    property string icon
    property string title
    property var action: null
    property bool showDivider: true
    property bool showArrow: false

    function activate() {
        if (typeof action === "function") action();
    }

    implicitWidth: parent ? parent.width : row.implicitWidth
    implicitHeight: row.implicitHeight + 2 * Ui.h(18)

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    // Opaque: a tap anywhere on the row counts, also in the gaps between icon, title and arrow.
    MouseArea {
        id: mouse
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: item.activate()
    }

    Rectangle {
        anchors.fill: parent
        color: AppPalette.placeholder
        opacity: mouse.pressed ? 0.3 : 0
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Ui.w(10)

        SvgIcon {
            path: item.icon
            color: AppPalette.mainText
            size: Ui.r(20)
            Accessible.ignored: true
        }
        StyledText {
            Layout.fillWidth: true
            text: item.title
            textStyle: TavrinVpnStyles.menuItemTitle
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        SvgIcon {
            visible: item.showArrow
            path: "assets/icons/arrow_right.svg"
            color: AppPalette.mainText
            size: Ui.r(16)
            mirror: I18n.rightToLeft
            Accessible.ignored: true
        }
    }

    Rectangle {
        objectName: "divider"
        visible: item.showDivider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Ui.r(1)
        color: AppPalette.divider
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: item.activeFocus ? 2 : 0
        border.color: AppPalette.mainText
        radius: Ui.r(8)
    }
}

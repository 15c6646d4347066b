import QtQuick
import QtQuick.Layouts
import Tavrin.Ui

// One row of the account menu with a switch: icon, title and the switch at the end. The whole row
// is one tap target; Space or Enter flips it. `toggled` asks for the new state; the row shows
// whatever `checked` is bound to, so a change that fails springs back by itself.
Item {
    id: item

    property string icon
    property string title
    property bool checked: false
    // While a change is on its way the row takes no second one.
    property bool busy: false
    property bool showDivider: true

    signal toggled(bool checked)

    function flip() {
        if (!busy) toggled(!checked);
    }

    implicitWidth: parent ? parent.width : row.implicitWidth
    implicitHeight: row.implicitHeight + 2 * Ui.h(18)

    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: flip()
    Accessible.onToggleAction: flip()
    Keys.onReturnPressed: flip()
    Keys.onEnterPressed: flip()
    Keys.onSpacePressed: flip()

    MouseArea {
        id: mouse
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: item.flip()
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
        // The switch: a track in the accent colour when on, the knob at the end it points to.
        Rectangle {
            objectName: "switchTrack"
            Layout.preferredWidth: Ui.r(40)
            Layout.preferredHeight: Ui.r(24)
            radius: height / 2
            color: item.checked ? AppPalette.accentGreen : AppPalette.border
            opacity: item.busy ? 0.5 : 1
            Accessible.ignored: true

            Rectangle {
                width: Ui.r(20)
                height: width
                radius: width / 2
                y: (parent.height - height) / 2
                // Mirrored with the layout: "on" is the end of the reading direction.
                x: (item.checked !== I18n.rightToLeft) ? parent.width - width - Ui.r(2) : Ui.r(2)
                color: AppPalette.white
            }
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

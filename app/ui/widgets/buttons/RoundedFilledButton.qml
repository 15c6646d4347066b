import QtQuick
import Tavrin.Ui

// A filled pill with a label and, optionally, an icon after it. Without an action it is disabled.
Rectangle {
    id: button

    property string text
    property string icon
    property var action: null
    property string variant: "primary"
    // [horizontal, vertical] in pixels; 22 and 16 design units when absent.
    property var padding: null

    readonly property bool interactive: typeof action === "function"
    readonly property color labelColor: interactive ? AppPalette.white : AppPalette.hintText

    readonly property real _horizontalPadding: padding === null ? Ui.w(22) : padding[0]
    readonly property real _iconWidth: icon !== "" ? Ui.r(16) + row.spacing : 0

    // From the label's natural width, not the row's: the label narrows to the pill it is given.
    implicitWidth: label.implicitWidth + _iconWidth + 2 * _horizontalPadding
    implicitHeight: row.implicitHeight + 2 * (padding === null ? Ui.h(16) : padding[1])
    radius: Ui.r(30)
    color: interactive ? Theme.roundButtonColor(variant) : AppPalette.border
    opacity: mouse.pressed ? 0.85 : 1

    // Keeps the Tab stop while it holds the focus (Qt refuses to take it from the focused item).
    activeFocusOnTab: interactive || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    function activate() {
        if (interactive) action();
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Ui.w(4)
        // A long translation first shrinks to three quarters of its size, then is cut short.
        StyledText {
            id: label
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth,
                                        button.width - button._iconWidth - 2 * button._horizontalPadding))
            text: button.text
            textStyle: TavrinVpnStyles.buttonTextVariant
            color: button.labelColor
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(font.pixelSize * 0.75)
            elide: Text.ElideRight
        }
        SvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== ""
            path: button.icon
            color: button.labelColor
            size: Ui.r(16)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.width: button.activeFocus ? 2 : 0
        border.color: AppPalette.mainText
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: button.interactive
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activate()
    }
}

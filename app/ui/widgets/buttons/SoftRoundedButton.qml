import QtQuick
import Tavrin.Ui

// The green pill of the sign-in screens. While loading it shows a spinner and ignores taps, and
// keeps its colours when it has an action.
Rectangle {
    id: button

    property string text
    property var action: null
    property bool isLoading: false

    readonly property bool hasAction: typeof action === "function"
    readonly property bool interactive: hasAction && !isLoading

    implicitWidth: Math.max(label.implicitWidth, spinner.width) + 2 * Ui.w(22)
    implicitHeight: Ui.h(56)
    radius: Ui.r(30)
    color: hasAction ? AppPalette.accentGreen : AppPalette.border
    opacity: mouse.pressed ? 0.85 : 1

    // Keeps the Tab stop while it holds the focus (Qt refuses to take it from the focused item).
    activeFocusOnTab: interactive || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: isLoading ? qsTr("loading") : text
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    function activate() {
        if (interactive) action();
    }

    // A long translation first shrinks to three quarters of its size, then is cut short.
    StyledText {
        id: label
        objectName: "label"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(implicitWidth, button.width - 2 * Ui.w(22)))
        visible: !button.isLoading
        text: button.text
        textStyle: TavrinVpnStyles.buttonTextVariant
        horizontalAlignment: Text.AlignHCenter
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(font.pixelSize * 0.75)
        elide: Text.ElideRight
        color: button.hasAction ? AppPalette.white : AppPalette.hintText
    }

    Spinner {
        id: spinner
        objectName: "spinner"
        anchors.centerIn: parent
        visible: button.isLoading
        size: Ui.r(24)
        strokeWidth: Ui.r(2)
        color: AppPalette.white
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

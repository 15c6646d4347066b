import QtQuick
import Tavrin.Ui

// The white rounded frame of the app's dialogs, with an optional close button over the top end
// corner of the content. Whoever shows it keeps it 16 units from the window's edges. The content
// scrolls when the window is too short for it.
Item {
    id: frame

    default property alias child: content.data
    // Run by the close button; without one the button asks the dialog to close with no result.
    property var closeAction: null
    property bool showCloseButton: true
    // What assistive technology announces when the dialog opens.
    property string title
    // Whether the close button has the keyboard when the dialog opens.
    property bool closeButtonTakesFocus: false

    signal dismissed()

    function close() {
        if (typeof closeAction === "function") closeAction();
        else dismissed();
    }

    readonly property real _horizontalPadding: Ui.w(16)
    readonly property real _verticalPadding: Ui.h(20)

    implicitWidth: content.childrenRect.width + 2 * _horizontalPadding
    implicitHeight: content.childrenRect.height + 2 * _verticalPadding

    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Accessible.role: Accessible.Dialog
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: Ui.r(28)
        color: "white"
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        anchors.topMargin: frame._verticalPadding
        anchors.bottomMargin: frame._verticalPadding
        contentWidth: width
        contentHeight: content.childrenRect.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive

        Item {
            id: content
            x: frame._horizontalPadding
            width: scroll.width - 2 * frame._horizontalPadding
            height: childrenRect.height
        }
    }

    Item {
        id: closeButton
        objectName: "dialogCloseButton"
        visible: frame.showCloseButton
        focus: frame.closeButtonTakesFocus
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: frame._verticalPadding - Ui.r(8)
        anchors.rightMargin: frame._horizontalPadding - Ui.r(8)
        width: Ui.r(40)
        height: width
        activeFocusOnTab: visible
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("close")
        Accessible.onPressAction: frame.close()
        Keys.onReturnPressed: frame.close()
        Keys.onEnterPressed: frame.close()
        Keys.onSpacePressed: frame.close()

        SvgIcon {
            anchors.centerIn: parent
            path: "assets/icons/close.svg"
            color: AppPalette.mainText
            size: Ui.r(24)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: closeButton.activeFocus ? 2 : 0
            border.color: AppPalette.mainText
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: frame.close()
        }
    }
}

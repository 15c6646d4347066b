import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A modal sheet rising from the bottom edge over a dimmed page: rounded top corners, square
// bottom ones, padding 16 at the sides and top and, at the bottom, 16 plus the on-screen
// keyboard. It takes the keyboard focus when it opens, on the content's item marked `focus: true`;
// Escape or a tap on the dimmed page closes it. It is never taller than the window leaves room for:
// a longer content scrolls, and follows the keyboard focus as Tab moves through it.
Popup {
    id: sheet

    default property alias content: body.data
    // What assistive technology calls the sheet.
    property string accessibleName
    // Untyped: the type information describes no keyboardRectangle on the input method.
    readonly property var _inputMethod: Qt.inputMethod

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width : 0
    height: Math.min(implicitHeight, parent ? parent.height - Ui.h(56) : implicitHeight)
    x: 0
    y: parent ? parent.height - height * _rise : 0
    leftPadding: Ui.w(16)
    rightPadding: Ui.w(16)
    topPadding: Ui.h(16)
    bottomPadding: Ui.h(16) + (_inputMethod ? _inputMethod.keyboardRectangle.height : 0)

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: Ui.r(28)
            color: "white"
        }
        // Squares the bottom corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Ui.r(28)
            color: "white"
        }
    }

    FocusScope {
        id: scope
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        implicitWidth: body.childrenRect.width
        implicitHeight: body.childrenRect.height
        // The sheet lives on the window's overlay, outside the page's mirroring.
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.accessibleName

        // The item with the keyboard focus, so that a sheet that scrolls can bring it into sight.
        readonly property Item focusedItem: Window.activeFocusItem
        onFocusedItemChanged: scroll.reveal(focusedItem)

        Flickable {
            id: scroll
            objectName: "sheetScroll"
            anchors.fill: parent
            contentWidth: width
            contentHeight: body.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            function reveal(item) {
                let inside = false;
                for (let p = item; p && !inside; p = p.parent) inside = p === contentItem;
                if (!inside) return;
                const top = item.mapToItem(contentItem, 0, 0).y;
                if (top < contentY) contentY = Math.max(0, top);
                else if (top + item.height > contentY + height)
                    contentY = Math.min(contentHeight - height, top + item.height - height);
            }

            Item {
                id: body
                width: scroll.width
                height: childrenRect.height
            }
        }
    }

    // How far the sheet has risen: 0 below the window, 1 in place.
    property real _rise: 1

    enter: Transition {
        NumberAnimation {
            property: "_rise"
            from: 0
            to: 1
            duration: 200
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "_rise"
            to: 0
            duration: 150
            easing.type: Easing.InCubic
        }
    }

    onOpened: scope.forceActiveFocus(Qt.PopupFocusReason)
}

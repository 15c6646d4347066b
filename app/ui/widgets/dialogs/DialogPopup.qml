import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Shows a BaseDialog as a modal dialog over a dimmed window and hands back what it closed with:
// the value given to finish(), or null when it was dismissed (the close button, Escape, a tap
// beside it).
Popup {
    id: popup

    property var result: null

    signal finished(var result)

    function finish(value) {
        result = value;
        close();
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width - 2 * Ui.w(16) : 0
    height: parent ? Math.min(implicitContentHeight, parent.height - 2 * Ui.h(16)) : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: null

    Overlay.modal: Rectangle {
        color: "#8A000000"
    }

    onAboutToShow: result = null
    onClosed: finished(result)
}

import QtQuick
import Tavrin.Ui

// Dims the screen and spins while a sign-in step runs, and swallows every tap, wheel turn and key
// meanwhile. A step that can be given up offers Cancel under the spinner, which holds the
// keyboard, and Escape does the same. The keyboard focus comes back to where it was once the step
// is over.
Rectangle {
    id: overlay

    property bool busy: UserProvider.isLoading
    // Set while the running step can be given up.
    property var cancelAction: null
    readonly property bool cancellable: typeof cancelAction === "function"
    property Item _returnFocus: null

    readonly property bool _windowShown: Window.window !== null
                                         && Window.window.visibility !== Window.Hidden
                                         && Window.window.visibility !== Window.Minimized

    anchors.fill: parent
    z: 100
    visible: busy
    color: AppPalette.secondaryText  // the main text colour at 60 %
    // Screen readers hear what the dimmed screen is waiting for.
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("loading")

    onBusyChanged: {
        // A page under the one on top stays out of it.
        if (busy && parent && parent.visible) {
            _returnFocus = Window.activeFocusItem;
            if (cancellable) cancelButton.forceActiveFocus(Qt.OtherFocusReason);
            else forceActiveFocus(Qt.OtherFocusReason);
        } else {
            if (_returnFocus && (activeFocus || cancelButton.activeFocus)) _returnFocus.forceActiveFocus(Qt.OtherFocusReason);
            _returnFocus = null;
        }
    }

    function cancel() {
        if (cancellable) cancelAction();
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape) cancel();
        event.accepted = true;
    }
    // Escape stays here rather than reaching a window-wide shortcut.
    Keys.onShortcutOverride: (event) => { event.accepted = event.key === Qt.Key_Escape; }
    Keys.onReleased: (event) => { event.accepted = true; }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.AllButtons
        cursorShape: Qt.BusyCursor
        onWheel: (wheel) => { wheel.accepted = true; }
    }

    // Hidden with the window, so that the spinner stops turning. With Cancel under it, the pair
    // sits in the upper half: the controls that start a step (the Google button) lie at the foot
    // of the screen, and a second click meant for them must not land on Cancel.
    Loader {
        id: spinner
        objectName: "busyLoader"
        anchors.horizontalCenter: parent.horizontalCenter
        y: overlay.cancellable
           ? overlay.height / 2 - cancelButton.height - Ui.h(24) - height
           : (overlay.height - height) / 2
        variant: "medium"
        visible: overlay._windowShown
    }

    RoundedFilledButton {
        id: cancelButton
        objectName: "cancelButton"
        anchors.top: spinner.bottom
        anchors.topMargin: Ui.h(24)
        anchors.horizontalCenter: parent.horizontalCenter
        visible: overlay.cancellable
        text: qsTr("cancel")
        variant: "secondary"
        action: overlay.cancellable ? () => overlay.cancel() : null
        // The only control on the overlay keeps the keyboard: Tab does not reach the page under it.
        Keys.onTabPressed: (event) => { event.accepted = true; }
        Keys.onBacktabPressed: (event) => { event.accepted = true; }
    }
}

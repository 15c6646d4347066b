import QtQuick
import Tavrin.Ui

// Dims the screen and spins while a sign-in step runs, and swallows every tap, wheel turn and key
// meanwhile. The keyboard focus comes back to where it was once the step is over.
Rectangle {
    id: overlay

    property bool busy: UserProvider.isLoading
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
            forceActiveFocus(Qt.OtherFocusReason);
        } else {
            if (_returnFocus && activeFocus) _returnFocus.forceActiveFocus(Qt.OtherFocusReason);
            _returnFocus = null;
        }
    }

    Keys.onPressed: (event) => { event.accepted = true; }
    Keys.onReleased: (event) => { event.accepted = true; }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.AllButtons
        cursorShape: Qt.BusyCursor
        onWheel: (wheel) => { wheel.accepted = true; }
    }

    // Hidden with the window, so that the spinner stops turning.
    Loader {
        objectName: "busyLoader"
        anchors.centerIn: parent
        variant: "medium"
        visible: overlay._windowShown
    }
}

import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The application shell: page background, the routed pages and the notice host, mirrored for
// right-to-left languages.
Item {
    id: shell

    readonly property string title: "Tavrin VPN"
    // The forced-update gate the listener drives, once the app provides one.
    property var forceUpdateService: null

    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        color: "white"
    }

    Item {
        id: routedArea
        objectName: "routedArea"
        anchors.fill: parent

        ForceUpdateListener {
            anchors.fill: parent
            service: shell.forceUpdateService

            RouterView {
                objectName: "routerView"
                anchors.fill: parent
            }
        }
    }

    // On the window's overlay above the sheets and dialogs and their dimming, which live there
    // too: a notice about what an open sheet did must not hide behind it.
    NoticeHost {
        id: noticeHost
        objectName: "noticeHost"
        parent: shell.Overlay.overlay
        anchors.fill: parent
        z: 1000
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
    }

    // The desktop's back keys, on every pushed screen at once. A dialog or sheet that is open
    // keeps them: a shortcut outside a modal popup does not fire.
    Shortcut {
        objectName: "backShortcut"
        sequences: ["Escape", "Alt+Left"]
        enabled: Router.canGoBack
        onActivated: Router.goBack()
    }

    // A tap anywhere outside the focused text field takes the keyboard focus away from it.
    TapHandler {
        onTapped: (eventPoint) => {
            const focused = shell.Window.activeFocusItem;
            if (!focused || !(focused instanceof TextInput)) return;
            const local = focused.mapFromItem(shell, eventPoint.position);
            if (!focused.contains(local)) shell.forceActiveFocus();
        }
    }
}

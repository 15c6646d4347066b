import QtQuick
import Tavrin.Ui

// The application shell: page background, the routed area and the notice host, mirrored for
// right-to-left languages.
Item {
    id: shell

    readonly property string title: "Tavrin VPN"
    property url splashSource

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
    }

    Item {
        id: noticeHost
        objectName: "noticeHost"
        anchors.fill: parent
        z: 1
    }

    // Decoded once into the image cache; the splash screen shows it.
    Image {
        visible: false
        asynchronous: true
        source: shell.splashSource
    }
}

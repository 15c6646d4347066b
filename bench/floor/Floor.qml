import QtQuick

// The floor: one text on a white page, nothing else.
Rectangle {
    color: "white"

    Text {
        anchors.centerIn: parent
        text: "Tavrin VPN"
        font.pixelSize: 24
    }
}

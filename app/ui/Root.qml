import QtQuick

Rectangle {
    color: "white"

    Text {
        anchors.centerIn: parent
        text: "Tavrin VPN"
        font.pixelSize: 24
        color: "#1F1F22"
    }
}

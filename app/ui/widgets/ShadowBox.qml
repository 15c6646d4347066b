import QtQuick
import QtQuick as QQ
import Tavrin.Ui

// A white rounded card with one soft shadow.
Item {
    id: box

    property var padding: null
    property var margin: null
    property real radius: Ui.r(16)
    default property alias child: content.data

    readonly property real _padding: padding === null ? Ui.r(16) : padding
    readonly property real _margin: margin === null ? 0 : margin

    implicitWidth: content.childrenRect.width + 2 * (_padding + _margin)
    implicitHeight: content.childrenRect.height + 2 * (_padding + _margin)

    // The software renderer runs no shaders: there the glow is a few faint rings, each a little
    // wider than the one under it, which fade out the same distance from the card.
    readonly property bool _shaders: GraphicsInfo.api !== GraphicsInfo.Software

    Repeater {
        model: box._shaders ? 0 : 5
        Rectangle {
            required property int index
            readonly property real extent: Ui.r(30) * (index + 1) / 5
            anchors.fill: card
            anchors.margins: -extent
            radius: card.radius + extent
            color: Qt.rgba(0, 0, 0, AppPalette.cardShadow.a / 8)
        }
    }

    // By its file name: a type named here would load the effects module with this file. Qt Quick's
    // own loader: the module's Loader is the spinner.
    QQ.Loader {
        id: glow
        active: box._shaders
        anchors.fill: card
        anchors.margins: -Ui.r(10)
        source: "CardGlow.qml"
    }
    Binding {
        target: glow.item
        property: "cardRadius"
        value: card.radius
        when: glow.status === QQ.Loader.Ready
    }

    Rectangle {
        id: card
        anchors.fill: parent
        anchors.margins: box._margin
        radius: box.radius
        color: "white"
    }

    Item {
        id: content
        anchors.fill: card
        anchors.margins: box._padding
    }
}

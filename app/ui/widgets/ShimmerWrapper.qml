import QtQuick
import Qt5Compat.GraphicalEffects

// Draws its child through a moving gradient: a light band sweeps across the placeholders from
// left to right every 1.5 s.
Item {
    id: wrapper

    default property alias child: content.data
    property int period: 1500
    property real _offset: -1

    implicitWidth: content.childrenRect.width
    implicitHeight: content.childrenRect.height

    Item {
        id: content
        anchors.fill: parent
    }

    LinearGradient {
        id: band
        anchors.fill: parent
        visible: false
        start: Qt.point(wrapper._offset * width, 0)
        end: Qt.point((wrapper._offset + 1) * width, height)
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#991F1F22" }
            GradientStop { position: 0.35; color: "#991F1F22" }
            GradientStop { position: 0.5; color: "#331F1F22" }
            GradientStop { position: 0.65; color: "#991F1F22" }
            GradientStop { position: 1.0; color: "#991F1F22" }
        }
    }

    OpacityMask {
        anchors.fill: parent
        source: band
        maskSource: content
    }

    NumberAnimation on _offset {
        from: -1
        to: 1
        duration: wrapper.period
        loops: Animation.Infinite
        running: wrapper.visible
    }
}

import QtQuick
import Qt5Compat.GraphicalEffects

// Draws its child through a moving gradient: a light band sweeps across the placeholders from
// left to right every 1.5 s.
Item {
    id: wrapper

    default property alias child: content.data
    property int period: 1500
    // Where the band is, from -1 (off to the left) to 1 (off to the right); it sweeps by itself
    // while `sweeping`.
    property real _offset: -1
    property bool sweeping: visible && Window.window !== null
                            && Window.window.visibility !== Window.Hidden
                            && Window.window.visibility !== Window.Minimized

    implicitWidth: content.childrenRect.width
    implicitHeight: content.childrenRect.height

    // The placeholders stay visible, so that positioners inside lay them out, but they are drawn
    // only as the mask's shape: drawn themselves too, they would darken the boxes under the band.
    // The software renderer runs no shaders and draws no mask; there they show as plain boxes.
    Item {
        id: content
        anchors.fill: parent
    }

    ShaderEffectSource {
        id: shape
        anchors.fill: parent
        visible: false
        sourceItem: content
        hideSource: GraphicsInfo.api !== GraphicsInfo.Software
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
        maskSource: shape
    }

    NumberAnimation on _offset {
        from: -1
        to: 1
        duration: wrapper.period
        loops: Animation.Infinite
        running: wrapper.sweeping
    }
}

import QtQuick
import QtQuick.Shapes

// A circular spinner: three quarters of a ring turning without end.
Item {
    id: spinner

    property color color: "white"
    property real size: 24
    property real strokeWidth: 2

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Animation

    Shape {
        id: ring
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: (spinner.width - spinner.strokeWidth) / 2
                radiusY: (spinner.height - spinner.strokeWidth) / 2
                startAngle: -90
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            // Still while the window is hidden or minimized.
            running: spinner.visible && Window.window !== null
                     && Window.window.visibility !== Window.Hidden
                     && Window.window.visibility !== Window.Minimized
        }
    }
}

import QtQuick
import Tavrin.Ui

// The line under the connection button that invites the user to connect. It folds away (height
// and opacity) while the tunnel is up and unfolds when the connection ends.
Item {
    id: hint

    // A tunnel being brought back needs no invitation to connect.
    readonly property bool connected: VpnProvider.status === "connected"
                                      || VpnProvider.isReconnecting
    readonly property bool _windowShown: Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized
    // 1 unfolded, 0 folded.
    property real progress: connected ? 0 : 1

    Behavior on progress {
        enabled: hint._windowShown
        NumberAnimation {
            duration: 350
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    implicitWidth: parent ? parent.width : label.implicitWidth
    implicitHeight: (Ui.h(12) + label.implicitHeight) * progress
    clip: true
    opacity: progress
    visible: progress > 0

    // Inter 12 at weight 400: the subtitle style with a tighter line.
    StyledText {
        id: label
        objectName: "hintText"
        anchors.top: parent.top
        anchors.topMargin: Ui.h(12)
        width: parent.width
        text: qsTr("connection_hint")
        textStyle: TavrinVpnStyles.subtitleText
        lineHeight: 1.3
        color: AppPalette.secondaryText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}

import QtQuick
import QtQuick.Layouts
import Tavrin.Ui

// The VPN control surface: the capybara, the elapsed connection time and the connection card,
// pushed towards the bottom.
Item {
    id: home

    readonly property bool _windowShown: Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Ui.w(16)
        anchors.rightMargin: Ui.w(16)
        spacing: 0

        // The three flexible spaces share the free height equally.
        Item { Layout.fillHeight: true; Layout.preferredHeight: 0 }

        AnimatedImage {
            objectName: "capybara"
            Layout.fillWidth: true
            Layout.preferredHeight: Ui.h(268)
            // In a short window the picture gives way first.
            Layout.minimumHeight: 0
            fillMode: Image.PreserveAspectFit
            source: Theme.asset("assets/images/capybara_main.gif")
            playing: home.visible && home._windowShown
            Accessible.ignored: true
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: 0 }

        ConnectionTimer {
            objectName: "connectionTimer"
            Layout.fillWidth: true
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: 0 }

        ConnectionCard {
            objectName: "connectionCard"
            Layout.fillWidth: true
            Layout.topMargin: Ui.h(16)
            Layout.bottomMargin: Ui.h(20)
        }
    }
}

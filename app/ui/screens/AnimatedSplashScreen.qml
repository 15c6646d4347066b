import QtQuick
import Tavrin.Ui

// The first screen: the app's name and the capybara, then, after two seconds, wherever the
// onboarding decides. Leaving earlier cancels that.
Rectangle {
    id: screen

    property int navigationDelay: 2000
    // The copy the window shows while the services start stays where it is.
    property bool navigates: true

    color: AppPalette.splashBackground

    TopBar {
        anchors.top: parent.top
        width: parent.width
        title: "Tavrin VPN"
    }

    AnimatedImage {
        objectName: "splashAnimation"
        anchors.centerIn: parent
        height: Ui.h(210)
        fillMode: Image.PreserveAspectFit
        // Shown for two seconds: each frame is decoded when it is due rather than all kept.
        cache: false
        source: Theme.asset("assets/images/capybara_with_oranges.gif")
        Accessible.ignored: true
    }

    Timer {
        id: _navigationTimer
        objectName: "navigationTimer"
        interval: screen.navigationDelay
        running: screen.navigates
        onTriggered: OnboardingProvider.startNavigateFromSplash()
    }

    Component.onDestruction: _navigationTimer.stop()
}

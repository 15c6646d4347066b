import QtQuick
import Tavrin.Ui

// The first screen: the app's name and the capybara, then, after two seconds, wherever the
// onboarding decides. Leaving earlier cancels that.
Rectangle {
    id: screen

    property int navigationDelay: 2000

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
        source: Theme.asset("assets/images/capybara_with_oranges.gif")
        Accessible.ignored: true
    }

    Timer {
        id: _navigationTimer
        objectName: "navigationTimer"
        interval: screen.navigationDelay
        running: true
        onTriggered: OnboardingProvider.startNavigateFromSplash()
    }

    Component.onDestruction: _navigationTimer.stop()
}

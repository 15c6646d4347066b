import QtQuick
import QtQuick as QQ
import QtQuick.Layouts
import Tavrin.Ui

// Where a signed-in user spends the session: the home view or the account view above the tab
// bar. The share entry is an action, never a selected tab.
Item {
    id: screen

    // 0 home, 2 account.
    property int selectedIndex: 0
    readonly property var tabs: [
        { label: "home", iconPath: "assets/icons/home.svg", isHighlighted: false, type: "svg" },
        { label: "share", iconPath: "assets/icons/share.svg", isHighlighted: true, type: "svg" },
        { label: "account", iconPath: "assets/icons/account.svg", isHighlighted: false, type: "svg" }
    ]

    function selectTab(index) {
        if (index === 1)
            UserProvider.startShareInviteLink();
        else
            selectedIndex = index;
    }

    // Missing permissions are asked for once the screen has been drawn.
    Connections {
        id: firstFrame
        target: screen.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false;
            OnboardingProvider.startRequestMissingPermissionsOnMain();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TopBar {
            objectName: "topBar"
            Layout.fillWidth: true
            visible: screen.selectedIndex === 2
            title: qsTr(screen.tabs[2].label)
        }

        // Qt Quick's own loader: the module's Loader is the spinner.
        QQ.Loader {
            objectName: "body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: screen.selectedIndex === 2 ? accountView : homeView
        }

        CustomTabBar {
            objectName: "tabBar"
            Layout.fillWidth: true
            selectedIndex: screen.selectedIndex
            items: screen.tabs
            onTapped: (index) => screen.selectTab(index)
        }
    }

    Component {
        id: homeView
        HomeView { objectName: "homeView" }
    }
    // By its file name, compiled when first shown: the account view's types bring the graphical
    // effects module, which the home view does without.
    Component {
        id: accountView
        QQ.Loader { source: "views/AccountView.qml" }
    }
}

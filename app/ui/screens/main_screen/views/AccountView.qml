import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// The account tab: who is signed in, the language, the two start-up switches (start at login,
// connect on start) and the documents, contact, log out and delete the account, then the banner
// and the version. Each time the tab opens, the version is read
// again and the user's record refreshed.
Item {
    id: view
    objectName: "accountView"

    readonly property var user: UserProvider.user
    // The version and the build number; empty until the application information has been read.
    readonly property string versionText: appInfo.versionText

    ApplicationInfo {
        id: appInfo
    }

    Component.onCompleted: appInfo.read()

    // After the first frame the user's record is fetched again, so the profile row is fresh each
    // time the tab is opened.
    Connections {
        id: firstFrame
        target: view.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false;
            UserProvider.startFetchUser(true);
        }
    }

    Flickable {
        id: scroll
        objectName: "accountScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + Ui.h(8)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            x: Ui.w(16)
            y: Ui.h(8)
            width: scroll.width - 2 * Ui.w(16)
            spacing: 0

            ShadowBox {
                objectName: "menuCard"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                radius: Ui.r(24)
                padding: 0

                Column {
                    x: Ui.w(16)
                    width: parent.width - 2 * Ui.w(16)

                    ProfileMenuItem {
                        objectName: "profileRow"
                        width: parent.width
                        user: view.user
                    }
                    MenuItem {
                        objectName: "languageRow"
                        width: parent.width
                        icon: "assets/icons/language.svg"
                        title: qsTr("language")
                        showArrow: true
                        action: () => Router.push("/main/choose_language")
                    }
                    SwitchMenuItem {
                        objectName: "startAtLoginRow"
                        width: parent.width
                        visible: StartupProvider.isStartAtLoginAvailable
                        icon: "assets/icons/power.svg"
                        title: qsTr("start_at_login")
                        checked: StartupProvider.startAtLogin
                        busy: StartupProvider.isChangingStartAtLogin
                        onToggled: (checked) => StartupProvider.startSetStartAtLogin(checked)
                    }
                    SwitchMenuItem {
                        objectName: "connectOnStartRow"
                        width: parent.width
                        icon: "assets/icons/lightning_thin.svg"
                        title: qsTr("connect_on_start")
                        checked: StartupProvider.connectOnStart
                        onToggled: (checked) => StartupProvider.startSetConnectOnStart(checked)
                    }
                    MenuItem {
                        objectName: "privacyPolicyRow"
                        width: parent.width
                        icon: "assets/icons/privacy_policy.svg"
                        title: qsTr("privacy_policy")
                        showArrow: true
                        action: () => Router.push("/privacy_policy")
                    }
                    MenuItem {
                        objectName: "termsOfUseRow"
                        width: parent.width
                        icon: "assets/icons/terms_of_use.svg"
                        title: qsTr("terms_of_use")
                        showArrow: true
                        action: () => Router.push("/terms_of_use")
                    }
                    MenuItem {
                        objectName: "contactUsRow"
                        width: parent.width
                        icon: "assets/icons/contact_us.svg"
                        title: qsTr("contact_us")
                        action: () => ExternalLinks.contactSupport()
                    }
                    MenuItem {
                        objectName: "logoutRow"
                        width: parent.width
                        icon: "assets/icons/logout.svg"
                        title: qsTr("logout")
                        action: () => logoutDialog.open()
                    }
                    MenuItem {
                        objectName: "deleteAccountRow"
                        width: parent.width
                        icon: "assets/icons/delete.svg"
                        title: qsTr("delete_account")
                        showDivider: false
                        action: () => deleteAccountDialog.open()
                    }
                }
            }

            AccountBanner {
                objectName: "accountBanner"
                Layout.fillWidth: true
                Layout.topMargin: Ui.h(12)
                Layout.preferredHeight: Ui.h(136)
            }

            StyledText {
                objectName: "versionText"
                Layout.fillWidth: true
                Layout.topMargin: Ui.h(12)
                Layout.bottomMargin: Ui.h(12)
                visible: view.versionText !== ""
                text: "v" + view.versionText
                textStyle: TavrinVpnStyles.subtitleText
                color: AppPalette.secondaryText
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // While a sign-out or a deletion runs: its progress, and no second press of either.
    BusyOverlay {
        objectName: "accountBusyOverlay"
        busy: UserProvider.isAccountActionRunning
    }

    // Only a confirmation signs out or deletes; any other way of closing does nothing.
    LogoutDialog {
        id: logoutDialog
        objectName: "logoutPopup"
        onFinished: (confirmed) => {
            if (confirmed === true) UserProvider.startLogout();
        }
    }

    DeleteAccountDialog {
        id: deleteAccountDialog
        objectName: "deleteAccountPopup"
        onFinished: (confirmed) => {
            if (confirmed === true) UserProvider.startDeleteAccount();
        }
    }
}

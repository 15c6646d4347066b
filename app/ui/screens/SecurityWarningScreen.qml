import QtQuick
import QtQuick.Layouts
import Tavrin.Ui

// The security warning: what the network sees of the user right now, and the way to protection.
Item {
    id: screen

    readonly property var ipInfo: OnboardingProvider.ipInfo
    readonly property bool hasInfo: ipInfo !== null && ipInfo !== undefined

    function _value(field) {
        return hasInfo ? (ipInfo[field] || "") : qsTr("loading");
    }

    // The lookup starts once the first frame is up.
    Component.onCompleted: Qt.callLater(OnboardingProvider.startOnSecurityWarningScreenOpened)

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Ui.w(20)
        anchors.rightMargin: Ui.w(20)
        anchors.topMargin: Ui.h(56)
        anchors.bottomMargin: Ui.h(24)
        spacing: 0

        StyledText {
            objectName: "title"
            Layout.fillWidth: true
            text: qsTr("your_privacy_at_risk")
            textStyle: TavrinVpnStyles.securityTitleText
            color: AppPalette.warningRed
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: Ui.h(120)

            AnimatedImage {
                anchors.centerIn: parent
                width: Math.min(Ui.r(244), parent.height)
                height: width
                fillMode: Image.PreserveAspectFit
                source: Theme.asset("assets/images/capybara_security.gif")
                Accessible.ignored: true
            }
        }

        Column {
            Layout.fillWidth: true
            spacing: Ui.h(8)

            DataCard {
                objectName: "locationRow"
                icon: "assets/icons/location.svg"
                label: qsTr("your_location")
                value: screen._value("location")
            }
            DataCard {
                objectName: "ipRow"
                icon: "assets/icons/ip.svg"
                label: qsTr("your_ip")
                value: screen._value("ipAddress")
            }
            DataCard {
                objectName: "providerRow"
                icon: "assets/icons/provider.svg"
                label: qsTr("provider")
                value: screen._value("isp")
            }
            DataCard {
                objectName: "statusRow"
                icon: "assets/icons/status.svg"
                label: qsTr("status")
                value: qsTr("unprotected")
                highlight: true
            }
        }

        RoundedFilledButton {
            objectName: "protectButton"
            Layout.fillWidth: true
            Layout.topMargin: Ui.h(20)
            text: qsTr("protect_me_now")
            variant: "primary"
            action: () => OnboardingProvider.startSkipSecurityWarning()
        }

        Footer {
            Layout.fillWidth: true
            Layout.topMargin: Ui.h(20)
        }
    }

    Item {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: Ui.h(8)
        anchors.rightMargin: Ui.w(8)
        width: Ui.r(48)
        height: width
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("close")
        Accessible.onPressAction: OnboardingProvider.startSkipSecurityWarning()
        Keys.onReturnPressed: OnboardingProvider.startSkipSecurityWarning()
        Keys.onEnterPressed: OnboardingProvider.startSkipSecurityWarning()
        Keys.onSpacePressed: OnboardingProvider.startSkipSecurityWarning()

        SvgIcon {
            anchors.centerIn: parent
            path: "assets/icons/close.svg"
            color: AppPalette.mainText
            size: Ui.r(24)
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: OnboardingProvider.startSkipSecurityWarning()
        }
    }

    // One rounded row: icon, label and, at the end, the value; the highlighted row is tinted red.
    component DataCard: Rectangle {
        id: card

        property string icon
        property string label
        property string value
        property bool highlight: false

        width: parent.width
        height: content.implicitHeight + 2 * Ui.r(16)
        radius: Ui.r(32)
        border.width: Ui.r(1)
        border.color: highlight ? Extensions.applyOpacity(AppPalette.warningRed, 0.15) : AppPalette.border
        color: highlight ? Extensions.applyOpacity(AppPalette.warningRed, 0.05) : "white"
        Accessible.role: Accessible.StaticText
        Accessible.name: label + ": " + value

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: Ui.r(16)
            spacing: Ui.w(10)

            SvgIcon {
                path: card.icon
                color: AppPalette.mainText
                size: Ui.r(20)
            }
            StyledText {
                text: card.label
                textStyle: TavrinVpnStyles.securityStatusText
            }
            StyledText {
                objectName: "value"
                Layout.fillWidth: true
                text: card.value
                textStyle: TavrinVpnStyles.bodyVariant
                color: card.highlight ? AppPalette.warningRed : AppPalette.mainText
                horizontalAlignment: Text.AlignRight
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            SvgIcon {
                visible: card.highlight
                path: "assets/icons/vulnerable.svg"
                size: Ui.r(20)
            }
        }
    }
}

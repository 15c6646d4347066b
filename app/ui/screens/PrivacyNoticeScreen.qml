import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The privacy notice: one paragraph with two links to the privacy policy, the agree button and
// the document links.
Item {
    id: screen

    function _escape(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    function _link(text) {
        return "<a href=\"/privacy_policy\">" + _escape(text) + "</a>";
    }

    Flickable {
        id: scroll
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomArea.top
        contentHeight: column.implicitHeight + Ui.h(24)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        Column {
            id: column
            x: Ui.w(20)
            y: Ui.h(56)
            width: scroll.width - 2 * Ui.w(20)
            spacing: Ui.h(20)

            StyledText {
                objectName: "title"
                width: parent.width
                text: qsTr("user_notice_related_to_privacy")
                textStyle: TavrinVpnStyles.titleLarge
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Rectangle {
                width: parent.width
                height: paragraph.implicitHeight + 2 * Ui.r(16)
                radius: Ui.r(8)
                color: AppPalette.noticeBox

                StyledText {
                    id: paragraph
                    objectName: "paragraph"
                    x: Ui.r(16)
                    y: Ui.r(16)
                    width: parent.width - 2 * Ui.r(16)
                    textStyle: TavrinVpnStyles.dialogBody
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    linkColor: AppPalette.accentGreen
                    text: screen._escape(I18n.format(qsTr("privacy_notice_part1"), { app_name: "Tavrin VPN" }))
                          + screen._link(qsTr("privacy_notice_part2"))
                          + screen._escape(qsTr("privacy_notice_part3"))
                          + screen._link(qsTr("privacy_notice_part4"))
                          + screen._escape(qsTr("privacy_notice_part5"))
                    onLinkActivated: (link) => Router.push(link)
                    Accessible.role: Accessible.StaticText
                    // The same words without the link markup.
                    Accessible.name: I18n.format(qsTr("privacy_notice_part1"), { app_name: "Tavrin VPN" })
                                     + qsTr("privacy_notice_part2") + qsTr("privacy_notice_part3")
                                     + qsTr("privacy_notice_part4") + qsTr("privacy_notice_part5")

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
        }
    }

    Column {
        id: bottomArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Ui.w(20)
        anchors.rightMargin: Ui.w(20)
        anchors.bottomMargin: Ui.h(24)
        spacing: Ui.h(20)
        topPadding: Ui.h(12)

        AgreeButton {
            width: parent.width
        }

        Footer {
            width: parent.width
        }
    }

    // The full-width green pill; while the agreement runs it fades, spins and ignores input.
    component AgreeButton: Rectangle {
        id: agree
        objectName: "agreeButton"

        readonly property bool processing: OnboardingProvider.isProcessing

        implicitHeight: Ui.h(56)
        radius: Ui.r(30)
        color: processing ? Extensions.applyOpacity(AppPalette.accentGreen, 0.7) : AppPalette.accentGreen
        // A button pressed from the keyboard keeps the focus while it works: Qt refuses to take Tab away
        // from the focused item anyway, with a warning.
        activeFocusOnTab: !processing || activeFocus
        Accessible.role: Accessible.Button
        Accessible.name: processing ? qsTr("processing") : qsTr("agree_and_continue")
        Accessible.onPressAction: activate()
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()
        Keys.onSpacePressed: activate()

        function activate() {
            if (!processing) OnboardingProvider.startCompletePrivacyOnboarding();
        }

        Row {
            anchors.centerIn: parent
            spacing: Ui.w(10)
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: agree.processing
                size: Ui.r(20)
                strokeWidth: Ui.r(2)
                color: AppPalette.white
            }
            StyledText {
                anchors.verticalCenter: parent.verticalCenter
                text: agree.processing ? qsTr("processing") : qsTr("agree_and_continue")
                textStyle: TavrinVpnStyles.buttonTextVariant
                color: AppPalette.white
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: agree.activeFocus ? 2 : 0
            border.color: AppPalette.mainText
        }

        MouseArea {
            anchors.fill: parent
            enabled: !agree.processing
            cursorShape: Qt.PointingHandCursor
            onClicked: agree.activate()
        }
    }
}

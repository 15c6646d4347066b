import QtQuick
import Tavrin.Ui

// The invitation above the servers to ask for a country that is not offered yet. Only the pill
// reacts; it runs `action`.
Item {
    id: card

    property var action: null

    implicitWidth: parent ? parent.width : Ui.w(390)
    implicitHeight: panel.height + Ui.h(12) + Ui.h(4)

    Rectangle {
        id: panel
        x: Ui.w(16)
        y: Ui.h(12)
        width: card.width - 2 * Ui.w(16)
        height: content.implicitHeight + 2 * Ui.r(16)
        radius: Ui.r(32)
        color: Extensions.applyOpacity(AppPalette.lightGreen, 0.5)

        Row {
            id: content
            anchors.fill: parent
            anchors.margins: Ui.r(16)
            spacing: Ui.w(16)

            SvgIcon {
                // Sits 2 units lower than the first line of text.
                y: Ui.h(2)
                path: "assets/icons/language.svg"
                color: AppPalette.accentGreen
                size: Ui.r(28)
                Accessible.ignored: true
            }

            Column {
                width: parent.width - Ui.r(28) - parent.spacing
                spacing: Ui.h(2)

                StyledText {
                    objectName: "addCountryTitle"
                    width: parent.width
                    text: qsTr("add_country_card_title")
                    textStyle: TavrinVpnStyles.titleSmall
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                StyledText {
                    width: parent.width
                    text: qsTr("add_country_card_subtitle")
                    textStyle: TavrinVpnStyles.cardSubtitle
                    color: AppPalette.secondaryText
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item {
                    width: 1
                    height: Ui.h(4)
                }
                Rectangle {
                    id: pill
                    objectName: "addCountryButton"
                    width: Math.min(pillLabel.implicitWidth + 2 * Ui.w(12), parent.width)
                    height: pillLabel.implicitHeight + 2 * Ui.h(4)
                    radius: Ui.r(8)
                    color: AppPalette.lightGreen
                    opacity: pillMouse.pressed ? 0.85 : 1

                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: pillLabel.text
                    Accessible.onPressAction: card._activate()
                    Keys.onReturnPressed: card._activate()
                    Keys.onEnterPressed: card._activate()
                    Keys.onSpacePressed: card._activate()

                    StyledText {
                        id: pillLabel
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 2 * Ui.w(12))
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: qsTr("add_country_card_button")
                        textStyle: TavrinVpnStyles.titleSmall
                        color: AppPalette.accentGreen
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: "transparent"
                        border.width: pill.activeFocus ? 2 : 0
                        border.color: AppPalette.mainText
                    }

                    MouseArea {
                        id: pillMouse
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: card._activate()
                    }
                }
            }
        }
    }

    function _activate() {
        if (typeof action === "function") action();
    }
}

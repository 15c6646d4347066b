import QtQuick
import Tavrin.Ui

// The thank-you sheet after a country request went through: a check in a light green circle,
// the thanks, and a button that closes it.
Column {
    id: content

    signal done()

    width: parent ? parent.width : 0
    spacing: Ui.h(12)

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Ui.r(60)
        height: width
        radius: width / 2
        color: Extensions.applyOpacity(AppPalette.lightGreen, 0.5)

        SvgIcon {
            anchors.centerIn: parent
            path: "assets/icons/check.svg"
            color: AppPalette.accentGreen
            size: Ui.r(52)
            Accessible.ignored: true
        }
    }

    StyledText {
        objectName: "successTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("add_country_success_title")
        textStyle: TavrinVpnStyles.dialogTitle
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    StyledText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("add_country_success_subtitle")
        textStyle: TavrinVpnStyles.dialogTitle
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    StyledText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("add_country_success_body")
        textStyle: TavrinVpnStyles.dialogBody
        color: AppPalette.bodyText
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    SoftRoundedButton {
        objectName: "successButton"
        // Takes the keyboard when the sheet opens.
        focus: true
        width: parent.width
        text: qsTr("add_country_success_button")
        action: () => content.done()
    }
}

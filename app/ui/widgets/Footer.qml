import QtQuick
import Tavrin.Ui

// The two document links under the onboarding screens, centred, on two lines when narrow.
Item {
    id: footer

    implicitWidth: parent ? parent.width : grid.implicitWidth
    implicitHeight: grid.implicitHeight

    Grid {
        id: grid
        anchors.horizontalCenter: parent.horizontalCenter
        columns: terms.implicitWidth + privacy.implicitWidth + columnSpacing <= footer.width ? 2 : 1
        columnSpacing: Ui.w(20)
        rowSpacing: Ui.h(16)
        horizontalItemAlignment: Grid.AlignHCenter

        FooterLink {
            id: terms
            text: qsTr("terms_of_use")
            location: "/terms_of_use"
        }
        FooterLink {
            id: privacy
            text: qsTr("privacy_policy")
            location: "/privacy_policy"
        }
    }

    component FooterLink: StyledText {
        property string location

        textStyle: TavrinVpnStyles.footerLink
        color: AppPalette.secondaryText
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: Router.push(location)
        Keys.onReturnPressed: Router.push(location)
        Keys.onEnterPressed: Router.push(location)
        Keys.onSpacePressed: Router.push(location)

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: Router.push(parent.location)
        }
    }
}

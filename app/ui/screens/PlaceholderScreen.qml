import QtQuick
import Tavrin.Ui

// Stands in for a screen that is not built yet: its name, and a way back.
Item {
    id: screen

    property string routeName
    // Whatever the route hands a real screen.
    property string title
    property string assetPath
    property string email
    property string device

    TopBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: screen.title
        showBack: Router.canPop
    }

    StyledText {
        objectName: "placeholderName"
        anchors.centerIn: parent
        text: screen.routeName
        textStyle: TavrinVpnStyles.titleMedium
        color: AppPalette.secondaryText
    }
}

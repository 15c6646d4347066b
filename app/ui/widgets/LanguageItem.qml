import QtQuick
import Tavrin.Ui

// One row of the language screen: the flag and the language's own name. A tap switches every
// text of the app to that language, then leaves the screen; a switch that fails says so and stays.
Item {
    id: item

    // One entry of I18n.languages: {code, name, tag, flag}.
    property var language

    // Told before the switch starts, so the screen can refuse a second choice.
    signal chosen()
    // Told when the switch could not be made: the screen stays and takes choices again.
    signal failed()

    function choose() {
        if (enabled) choice.choose();
    }

    // Only the row that started the switch leaves the screen, or says it failed, when it is over.
    LanguageChoice {
        id: choice
        tag: item.language.tag
        onChosen: item.chosen()
        onFailed: item.failed()
    }

    implicitWidth: parent ? parent.width : row.implicitWidth
    implicitHeight: row.implicitHeight + 2 * Ui.h(20)

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: language.name
    Accessible.onPressAction: choose()
    Keys.onReturnPressed: choose()
    Keys.onEnterPressed: choose()
    Keys.onSpacePressed: choose()

    // The whole row is one opaque target, gaps included.
    Rectangle {
        anchors.fill: parent
        color: mouse.pressed ? AppPalette.lightGreen : "white"
    }

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Ui.w(16)
        anchors.rightMargin: Ui.w(16)
        spacing: Ui.w(10)

        Image {
            objectName: "flag"
            anchors.verticalCenter: parent.verticalCenter
            width: Ui.r(20)
            height: Ui.r(20)
            sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio), Math.ceil(height * Screen.devicePixelRatio))
            fillMode: Image.PreserveAspectFit
            source: Theme.asset(item.language.flag)
            Accessible.ignored: true
        }
        StyledText {
            objectName: "languageName"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - Ui.r(20) - row.spacing
            text: item.language.name
            textStyle: TavrinVpnStyles.titleMedium
            elide: Text.ElideRight
            // Every name lines up beside its flag, whatever its script: at the left, or at the
            // right when the layout is mirrored.
            horizontalAlignment: Text.AlignLeft
            Accessible.ignored: true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: item.activeFocus ? 2 : 0
        border.color: AppPalette.mainText
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: item.choose()
    }
}

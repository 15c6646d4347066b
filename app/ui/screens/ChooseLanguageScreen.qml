pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The interface language: every offered language in its fixed order, flag and own name, with
// thin lines between the rows. The current one is not marked.
Item {
    id: screen

    // Once a language is chosen the screen is on its way out: no second choice, no second pop.
    property bool choiceMade: false

    TopBar {
        id: bar
        objectName: "topBar"
        anchors.top: parent.top
        width: parent.width
        title: qsTr("choose_language")
        showBack: Router.canPop
    }

    Flickable {
        id: list
        objectName: "languageList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: rows.height
        boundsBehavior: Flickable.StopAtBounds
        enabled: !screen.choiceMade

        // A row reached by Tab scrolls into view.
        function reveal(item) {
            const top = item.mapToItem(rows, 0, 0).y;
            if (top < contentY)
                contentY = top;
            else if (top + item.height > contentY + height)
                contentY = Math.min(top + item.height - height, contentHeight - height);
        }

        Column {
            id: rows
            width: list.width

            Repeater {
                model: I18n.languages

                delegate: Column {
                    id: entry

                    required property var modelData
                    required property int index

                    width: rows.width

                    LanguageItem {
                        objectName: "language_" + entry.modelData.code
                        width: parent.width
                        language: entry.modelData
                        onChosen: screen.choiceMade = true
                        onFailed: screen.choiceMade = false
                        onActiveFocusChanged: if (activeFocus) list.reveal(this)
                    }
                    Rectangle {
                        visible: entry.index < I18n.languages.length - 1
                        width: parent.width
                        height: Ui.h(1)
                        color: AppPalette.divider
                    }
                }
            }
        }

        // For the pointer only: Tab brings each row into view, so assistive tools get no
        // unnamed control for it.
        ScrollBar.vertical: ScrollBar { Accessible.ignored: true }
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One of the shipped documents (privacy policy, terms of use) under a top bar with its title.
// Links open outside the app; Tab moves from link to link, Enter or Space opens the focused one.
Item {
    id: screen

    // Given by the route: the document's asset and its already translated title.
    property string assetPath
    property string title

    DocumentLoader {
        id: document
        objectName: "document"
        assetPath: screen.assetPath
    }

    TopBar {
        id: bar
        objectName: "topBar"
        anchors.top: parent.top
        width: parent.width
        title: screen.title
        showBack: Router.canPop
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Loader {
            objectName: "loader"
            anchors.centerIn: parent
            visible: document.status === DocumentLoader.Loading
            variant: "medium"
        }

        StyledText {
            objectName: "message"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * Ui.w(20))
            visible: document.status === DocumentLoader.Failed || document.status === DocumentLoader.Empty
            text: document.message
            textStyle: TavrinVpnStyles.bodyVariant
            color: AppPalette.mainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Flickable {
            id: page
            objectName: "documentBody"
            anchors.fill: parent
            visible: document.status === DocumentLoader.Ready
            clip: true
            contentWidth: width
            contentHeight: content.height + 2 * Ui.h(16)
            boundsBehavior: Flickable.StopAtBounds

            // Keeps the focused link on screen.
            function reveal(item) {
                const top = item.mapToItem(page.contentItem, 0, 0).y - Ui.h(16);
                const bottom = top + item.height + 2 * Ui.h(16);
                if (top < contentY)
                    contentY = Math.max(0, top);
                else if (bottom > contentY + height)
                    contentY = Math.min(bottom - height, contentHeight - height);
            }

            TextEdit {
                id: content
                objectName: "documentText"
                x: Ui.w(20)
                y: Ui.h(16)
                width: page.width - 2 * Ui.w(20)
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                text: document.html
                color: AppPalette.bodyText
                selectionColor: AppPalette.lightGreen
                selectedTextColor: AppPalette.mainText
                font.family: TavrinVpnStyles.bodyVariant.family
                font.pixelSize: Ui.sp(TavrinVpnStyles.bodyVariant.size)
                font.weight: TavrinVpnStyles.bodyVariant.weight
                Accessible.role: Accessible.StaticText
                Accessible.name: screen.title

                onLinkActivated: (link) => document.openLink(link)

                HoverHandler {
                    cursorShape: content.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
            }

            // One keyboard stop over each link, in reading order.
            Repeater {
                objectName: "links"
                model: content.text !== "" ? document.linksOf(content.textDocument) : []

                delegate: Item {
                    id: link

                    required property var modelData
                    required property int index

                    // Laid out again whenever the text is.
                    readonly property rect first: content.width > 0 && content.contentHeight > 0
                                                  ? content.positionToRectangle(link.modelData.start) : Qt.rect(0, 0, 0, 0)
                    readonly property rect last: content.width > 0 && content.contentHeight > 0
                                                 ? content.positionToRectangle(link.modelData.end) : Qt.rect(0, 0, 0, 0)
                    readonly property bool oneLine: Math.abs(link.first.y - link.last.y) < 1

                    function open() { document.openLink(link.modelData.href); }

                    objectName: "link_" + link.index
                    // Not mirrored: the document keeps its own direction.
                    LayoutMirroring.enabled: false
                    x: content.x + (link.oneLine ? Math.min(link.first.x, link.last.x) : link.first.x)
                    y: content.y + link.first.y
                    width: link.oneLine ? Math.abs(link.last.x - link.first.x) : content.width - link.first.x
                    height: link.first.height

                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: link.modelData.text
                    Accessible.description: link.modelData.href
                    Accessible.onPressAction: link.open()
                    Keys.onReturnPressed: link.open()
                    Keys.onEnterPressed: link.open()
                    Keys.onSpacePressed: link.open()
                    onActiveFocusChanged: if (link.activeFocus) page.reveal(link)

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -Ui.r(2)
                        radius: Ui.r(4)
                        color: "transparent"
                        border.width: link.activeFocus ? 2 : 0
                        border.color: AppPalette.mainText
                    }
                }
            }

            // Arrows and page keys scroll the document once it has the keyboard.
            activeFocusOnTab: true
            Accessible.role: Accessible.Document
            Accessible.name: screen.title
            Keys.onUpPressed: contentY = Math.max(0, contentY - Ui.h(40))
            Keys.onDownPressed: contentY = Math.max(0, Math.min(contentHeight - height, contentY + Ui.h(40)))
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_PageDown)
                    contentY = Math.max(0, Math.min(contentHeight - height, contentY + height * 0.9));
                else if (event.key === Qt.Key_PageUp)
                    contentY = Math.max(0, contentY - height * 0.9);
                else if (event.key === Qt.Key_Home)
                    contentY = 0;
                else if (event.key === Qt.Key_End)
                    contentY = Math.max(0, contentHeight - height);
                else
                    return;
                event.accepted = true;
            }

            // For the pointer only: the arrow and page keys scroll the focused document, so
            // assistive tools get no unnamed control for it.
            ScrollBar.vertical: ScrollBar { Accessible.ignored: true }
        }

        // Shows that the arrows and page keys now scroll the document.
        Rectangle {
            anchors.fill: page
            visible: page.visible && page.activeFocus
            color: "transparent"
            border.width: 2
            border.color: AppPalette.mainText
        }
    }
}

import QtQuick
import Tavrin.Ui

// The white pill at the bottom of the main screen. Each item is one tap target; a tap is handed
// to the owner, which decides what becomes selected.
Item {
    id: bar

    property int selectedIndex: 0
    // Records of {label (translation key), iconPath, isHighlighted, type ("svg" or "raster")}.
    property var items: []
    signal tapped(int index)

    readonly property real _shares: {
        let total = 0;
        for (let i = 0; i < items.length; ++i)
            total += items[i].isHighlighted ? 14 : 10;
        return total;
    }

    implicitWidth: parent ? parent.width : Ui.w(390)
    implicitHeight: card.height + Ui.h(5)

    ShadowBox {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: Ui.w(16)
        anchors.rightMargin: Ui.w(16)
        height: row.height + 2 * Ui.h(8)
        radius: Ui.r(403)
        padding: 0

        Row {
            id: row
            x: Ui.w(16)
            y: Ui.h(8)
            width: card.width - 2 * Ui.w(16)
            spacing: Ui.w(4)

            Repeater {
                model: bar.items
                delegate: TabBarItem {
                    required property var modelData
                    required property int index
                    itemData: modelData
                    isSelected: index === bar.selectedIndex
                    width: (row.width - row.spacing * (bar.items.length - 1))
                           * (modelData.isHighlighted ? 14 : 10) / bar._shares
                    onTapped: bar.tapped(index)
                }
            }
        }
    }

    // One entry: the icon in a 37 x 37 box and the label under it, amber when selected.
    component TabBarItem: Item {
        id: item

        property var itemData
        property bool isSelected: false
        signal tapped()

        readonly property color itemColor: isSelected ? AppPalette.amber : AppPalette.secondaryText

        objectName: "tab_" + itemData.label
        height: column.implicitHeight
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr(itemData.label)
        Accessible.description: isSelected ? qsTr("selected") : ""
        Accessible.onPressAction: tapped()
        Keys.onReturnPressed: tapped()
        Keys.onEnterPressed: tapped()
        Keys.onSpacePressed: tapped()

        Rectangle {
            anchors.fill: parent
            visible: item.itemData.isHighlighted
            radius: Ui.r(16)
            color: "#33E2E2E2"
        }

        Column {
            id: column
            width: parent.width

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Ui.r(37)
                height: width

                SvgIcon {
                    anchors.centerIn: parent
                    visible: item.itemData.type === "svg"
                    path: visible ? item.itemData.iconPath : ""
                    color: item.itemColor
                    size: Ui.r(24)
                }
                Image {
                    anchors.fill: parent
                    visible: item.itemData.type !== "svg"
                    source: visible ? Theme.asset(item.itemData.iconPath) : ""
                    sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                        Math.ceil(height * Screen.devicePixelRatio))
                    fillMode: Image.PreserveAspectFit
                    mipmap: true
                }
            }
            StyledText {
                width: parent.width
                text: qsTr(item.itemData.label)
                textStyle: TavrinVpnStyles.tabBarItem
                color: item.itemColor
                horizontalAlignment: Text.AlignHCenter
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: Ui.r(16)
            color: "transparent"
            visible: item.activeFocus
            border.width: 2
            border.color: AppPalette.mainText
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: item.tapped()
        }
    }
}

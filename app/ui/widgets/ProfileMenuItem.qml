import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Tavrin.Ui

// The first row of the account menu: who is signed in. Without a user the details are two
// shimmering placeholder bars.
Item {
    id: item

    // UserProvider's record, or null.
    property var user: null

    readonly property bool hasUser: user !== null && user !== undefined
    readonly property string photo: hasUser && user.photo ? user.photo : ""
    readonly property bool showsPhoto: photo !== "" && remote.status === Image.Ready
    // The software renderer draws no shader effects: the picture is shown square there.
    readonly property bool _canMask: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: parent ? parent.width : row.implicitWidth
    implicitHeight: row.implicitHeight + 2 * Ui.h(20)

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Ui.w(10)

        Item {
            id: avatar
            objectName: "avatar"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: Ui.r(36)
            implicitHeight: Ui.r(36)
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("profile_picture")

            // The network picture goes through the engine's image cache; until it has loaded,
            // and when it cannot be loaded, the placeholder stands in.
            Image {
                id: remote
                objectName: "profilePhoto"
                anchors.fill: parent
                visible: item.showsPhoto && !item._canMask
                source: item.photo
                sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                    Math.ceil(height * Screen.devicePixelRatio))
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
            }
            Rectangle {
                id: circle
                anchors.fill: parent
                visible: false
                radius: width / 2
            }
            OpacityMask {
                objectName: "profilePhotoShown"
                anchors.fill: parent
                visible: item.showsPhoto && item._canMask
                source: remote
                maskSource: circle
            }
            Image {
                objectName: "avatarPlaceholder"
                anchors.fill: parent
                visible: !item.showsPhoto
                source: Theme.asset("assets/images/avatar_placeholder.png")
                sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                    Math.ceil(height * Screen.devicePixelRatio))
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }

        Column {
            objectName: "details"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            visible: item.hasUser

            StyledText {
                objectName: "displayName"
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                text: item.hasUser ? item.user.displayName : ""
                textStyle: TavrinVpnStyles.profileNameText
                color: AppPalette.mainText
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            StyledText {
                objectName: "email"
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                text: item.hasUser ? item.user.email : ""
                textStyle: TavrinVpnStyles.subtitleText
                color: AppPalette.secondaryText
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ShimmerWrapper {
            objectName: "placeholderBars"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            visible: !item.hasUser
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("loading")

            // Placed by hand: the wrapper keeps its content hidden (it is only the mask's
            // shape), and a positioner lays out no hidden children.
            Item {
                width: Ui.w(200)
                height: bottomBar.y + bottomBar.height

                ShimmerBox {
                    id: topBar
                    objectName: "placeholderBar"
                    width: Ui.w(200)
                    height: Ui.h(20)
                    borderRadius: Ui.r(8)
                }
                ShimmerBox {
                    id: bottomBar
                    objectName: "placeholderBar"
                    y: topBar.height + Ui.h(14)
                    width: Ui.w(100)
                    height: Ui.sp(16)
                    borderRadius: Ui.r(8)
                }
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Ui.r(1)
        color: AppPalette.divider
    }
}

import QtQuick
import QtQuick as QQ
import Tavrin.Ui

// The server catalogue to pick the next connection's server from: placeholders while the first
// load runs, an error view when a load failed with nothing to show, else the list, which a pull,
// the refresh button, F5 or Ctrl+R reloads from the backend (ServerListState decides which).
Item {
    id: screen

    readonly property var servers: ServersProvider.servers
    // "skeleton", "error" or "list", from the catalogue's loading state.
    readonly property string body: listState.body

    // From a pull, the refresh button or the reload keys: always forced, also while another
    // load runs.
    function refresh() {
        listState.refresh();
    }

    ServerListState {
        id: listState
    }

    // The catalogue loads once the first frame is up.
    Component.onCompleted: Qt.callLater(() => listState.load())

    // The desktop's reload keys, while this screen is the one shown.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: screen.visible
        onActivated: screen.refresh()
    }

    TopBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        showBack: Router.canPop

        Row {
            anchors.centerIn: parent
            spacing: Ui.w(4)

            StyledText {
                objectName: "screenTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("servers")
                textStyle: TavrinVpnStyles.titleMedium
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SvgIcon {
                anchors.verticalCenter: parent.verticalCenter
                path: "assets/icons/lightning_thin.svg"
                color: AppPalette.mainText
                size: Ui.r(16)
                Accessible.ignored: true
            }
        }

        Item {
            id: refreshButton
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Ui.h(48)
            height: width
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("refresh")
            Accessible.onPressAction: screen.refresh()
            Keys.onReturnPressed: screen.refresh()
            Keys.onEnterPressed: screen.refresh()
            Keys.onSpacePressed: screen.refresh()

            SvgIcon {
                anchors.centerIn: parent
                path: "assets/icons/refresh.svg"
                color: AppPalette.mainText
                size: Ui.r(24)
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: Ui.r(4)
                radius: width / 2
                color: "transparent"
                border.width: refreshButton.activeFocus ? 2 : 0
                border.color: AppPalette.mainText
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: screen.refresh()
            }
        }
    }

    QQ.Loader {
        id: content
        objectName: "serversBody"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: screen.body === "skeleton" ? skeleton
                       : screen.body === "error" ? errorView : serverList
    }

    Component {
        id: serverList

        ServerList {
            objectName: "serverList"
            servers: screen.servers
            // The indicator shows until every forced refresh has finished.
            refreshing: ServersProvider.isForcedLoadRunning
            refreshAction: () => screen.refresh()
        }
    }

    Component {
        id: skeleton

        Item {
            objectName: "serversSkeleton"
            Accessible.role: Accessible.Animation
            Accessible.name: qsTr("loading")

            ShimmerWrapper {
                width: parent.width
                height: rows.implicitHeight

                Column {
                    id: rows
                    width: parent.width

                    Repeater {
                        model: 4

                        Item {
                            width: rows.width
                            height: Ui.r(30) + 2 * Ui.h(20)

                            Row {
                                anchors.fill: parent
                                anchors.leftMargin: Ui.w(16)
                                anchors.rightMargin: Ui.w(16)
                                anchors.topMargin: Ui.h(20)
                                anchors.bottomMargin: Ui.h(20)
                                spacing: Ui.w(10)

                                ShimmerBox {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Ui.r(30)
                                    height: Ui.r(30)
                                    borderRadius: Ui.r(15)
                                }
                                ShimmerBox {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - Ui.r(30) - Ui.r(24) - 2 * parent.spacing
                                    height: Ui.h(25)
                                    borderRadius: Ui.r(6)
                                }
                                ShimmerBox {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Ui.r(24)
                                    height: Ui.r(24)
                                    borderRadius: Ui.r(6)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: errorView

        Item {
            objectName: "serversError"

            Column {
                anchors.centerIn: parent
                width: parent.width - 2 * Ui.w(60)
                spacing: Ui.h(16)

                Image {
                    objectName: "errorPicture"
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: Ui.h(224)
                    width: parent.width
                    fillMode: Image.PreserveAspectFit
                    // Decoded at the height it is drawn at, in device pixels, and filtered
                    // when scaled.
                    sourceSize: Qt.size(0, Math.ceil(height * Screen.devicePixelRatio))
                    smooth: true
                    mipmap: true
                    source: Theme.asset("assets/images/capybara_error.png")
                    Accessible.ignored: true
                }
                StyledText {
                    objectName: "errorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("error_loading_servers")
                    textStyle: TavrinVpnStyles.titleMedium
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                RoundedFilledButton {
                    objectName: "retryButton"
                    width: parent.width
                    text: qsTr("retry")
                    variant: "primary"
                    action: () => screen.refresh()
                }
            }
        }
    }
}

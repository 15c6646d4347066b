import QtQuick
import Tavrin.Ui

// The white card of the home view: the selected server, a divider, the connection button and the
// hint.
ShadowBox {
    id: card

    radius: Ui.r(32)

    Column {
        width: parent.width

        ServerInfo {
            width: parent.width
        }
        Item {
            width: parent.width
            height: Ui.h(12) + Ui.r(1) + Ui.h(12)
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: Ui.r(1)
                color: AppPalette.border
            }
        }
        ConnectionButton {
            objectName: "connectionButton"
            width: parent.width
        }
        ConnectionHint {
            objectName: "connectionHint"
            width: parent.width
        }
    }
}

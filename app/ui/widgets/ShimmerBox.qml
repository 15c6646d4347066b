import QtQuick
import Tavrin.Ui

// A placeholder block, shown while content loads.
Rectangle {
    property real borderRadius: 0

    implicitWidth: parent ? parent.width : 0
    implicitHeight: Ui.h(16)
    radius: borderRadius
    color: AppPalette.placeholder
}

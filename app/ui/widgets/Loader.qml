import QtQuick
import Tavrin.Ui

// The app's spinner in accent green, sized by its variant.
Item {
    id: loader

    property string variant: "medium"

    implicitWidth: Ui.r(Theme.loaderSize(variant))
    implicitHeight: implicitWidth
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("loading")

    Spinner {
        anchors.centerIn: parent
        size: loader.implicitWidth
        strokeWidth: Ui.r(Theme.loaderStrokeWidth(loader.variant))
        color: AppPalette.accentGreen
    }
}

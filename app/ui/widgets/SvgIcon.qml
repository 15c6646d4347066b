import QtQuick
import Tavrin.Ui

// A single-colour SVG asset, tinted with `color` when one is given.
Image {
    property string path
    property color color: "transparent"
    property real size: Ui.r(20)

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio), Math.ceil(height * Screen.devicePixelRatio))
    fillMode: Image.PreserveAspectFit
    source: path === "" ? "" : (color.a > 0 ? Theme.tintedIcon(path, color) : Theme.asset(path))
    smooth: true
    mipmap: false
}

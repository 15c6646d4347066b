import QtQuick
import Tavrin.Ui

// A text in one of the TavrinVpnStyles, scaled to the window.
Text {
    id: text

    property var textStyle: TavrinVpnStyles.bodyVariant

    color: AppPalette.mainText
    font.family: textStyle.family
    font.pixelSize: Ui.sp(textStyle.size)
    font.weight: textStyle.weight
    font.letterSpacing: Ui.sp(textStyle.letterSpacing)
    font.underline: textStyle.underline
    lineHeightMode: Text.ProportionalHeight
    lineHeight: textStyle.height > 0 ? textStyle.height : 1
    // Qt puts a line's extra height below the glyphs; moving them down by half of it splits the
    // space evenly above and below, so texts of different styles line up in a row.
    topPadding: (lineHeight - 1) * metrics.height / 2
    bottomPadding: -topPadding
    textFormat: Text.PlainText

    FontMetrics {
        id: metrics
        font: text.font
    }
}

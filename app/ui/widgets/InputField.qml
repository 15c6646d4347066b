import QtQuick
import Tavrin.Ui

// A single-line outlined text field with a hint.
Rectangle {
    id: field

    property alias text: input.text
    property string hintText
    property int keyboardType: Qt.ImhNone
    // Kept for the platforms that fill forms; the desktop ignores them.
    property var autofillHints: []

    signal changed(string text)
    signal editingComplete()

    implicitWidth: parent ? parent.width : Ui.w(300)
    implicitHeight: input.implicitHeight + 2 * Ui.h(10)
    radius: Ui.r(32)
    color: "transparent"
    border.width: Ui.r(1)
    border.color: AppPalette.border

    Accessible.role: Accessible.EditableText
    Accessible.name: hintText

    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: Ui.w(12)
        anchors.rightMargin: Ui.w(12)
        verticalAlignment: TextInput.AlignVCenter
        color: AppPalette.mainText
        font.family: TavrinVpnStyles.bodyVariant.family
        font.pixelSize: Ui.sp(TavrinVpnStyles.bodyVariant.size)
        font.weight: TavrinVpnStyles.bodyVariant.weight
        inputMethodHints: field.keyboardType
        selectByMouse: true
        clip: true
        onTextEdited: field.changed(text)
        onEditingFinished: field.editingComplete()
        Accessible.ignored: true

        StyledText {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: field.hintText
            color: AppPalette.hintText
            elide: Text.ElideRight
        }
    }
}

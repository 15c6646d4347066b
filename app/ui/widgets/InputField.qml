import QtQuick
import Tavrin.Ui

// A single-line outlined text field with a hint, and the desktop's edit menu on a right click, the
// menu key or Shift+F10.
Rectangle {
    id: field

    property alias text: input.text
    property string hintText
    // What assistive technology calls the field; the hint says what goes in it.
    property string accessibleName: hintText
    property int keyboardType: Qt.ImhNone
    // Kept for the platforms that fill forms; the desktop ignores them.
    property var autofillHints: []
    readonly property alias inputActiveFocus: input.activeFocus

    signal changed(string text)
    // The enter key in the field.
    signal editingComplete()

    function focusInput() {
        input.forceActiveFocus(Qt.OtherFocusReason);
    }

    implicitWidth: parent ? parent.width : Ui.w(300)
    implicitHeight: input.implicitHeight + 2 * Ui.h(10)
    radius: Ui.r(32)
    color: "transparent"
    border.width: Ui.r(1)
    border.color: AppPalette.border

    TextInput {
        id: input
        objectName: "input"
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
        activeFocusOnTab: true
        clip: true
        onTextEdited: field.changed(text)
        onAccepted: field.editingComplete()
        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName
        Keys.onMenuPressed: editMenu.openAtCursor()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                editMenu.openAtCursor();
                event.accepted = true;
            }
        }

        // Before the field's own handling, which would take the press for a selection.
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: editMenu.openAtPointer()
        }

        StyledText {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: field.hintText
            color: AppPalette.hintText
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }

    TextContextMenu {
        id: editMenu
        objectName: "editMenu"
        target: input
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls as C
import Tavrin.Ui

// The desktop's right-click menu of a text field: cut, copy, paste and select all, each offered
// only when it can act. `target` is the TextInput or TextEdit it works on; the keyboard focus
// goes back to it when the menu closes. (Qualified: the module has a MenuItem of its own.)
C.Menu {
    id: menu

    property var target: null

    // Opens at the pointer, or under the cursor when opened from the keyboard.
    function openAtPointer() {
        target.forceActiveFocus(Qt.PopupFocusReason);
        popup(target);
    }
    function openAtCursor() {
        target.forceActiveFocus(Qt.PopupFocusReason);
        popup(target, target.cursorRectangle.x, target.height);
    }

    // Modal, so that the window's own Escape (back) waits until the menu is gone.
    modal: true
    dim: false
    focus: true

    onClosed: if (target) target.forceActiveFocus(Qt.PopupFocusReason)

    component Entry: C.MenuItem {
        id: entry
        font.family: TavrinVpnStyles.bodyVariant.family
        font.pixelSize: Ui.sp(TavrinVpnStyles.bodyVariant.size)
        Accessible.role: Accessible.MenuItem
        Accessible.name: entry.text
    }

    Entry {
        objectName: "cutItem"
        text: qsTr("context_cut")
        enabled: menu.target !== null && menu.target.selectedText !== "" && !menu.target.readOnly
        onTriggered: menu.target.cut()
    }
    Entry {
        objectName: "copyItem"
        text: qsTr("context_copy")
        enabled: menu.target !== null && menu.target.selectedText !== ""
        onTriggered: menu.target.copy()
    }
    Entry {
        objectName: "pasteItem"
        text: qsTr("context_paste")
        enabled: menu.target !== null && menu.target.canPaste
        onTriggered: menu.target.paste()
    }
    Entry {
        objectName: "selectAllItem"
        text: qsTr("context_select_all")
        enabled: menu.target !== null && menu.target.text !== ""
        onTriggered: menu.target.selectAll()
    }
}

import QtQuick
import Tavrin.Ui

// The six-character code: one text field drawn as six boxes, one character in each. To assistive
// technology it is the one field it is. Typing and pasting go to the field, which keeps at most six
// characters and drops the spaces and dashes that pasted codes carry between their groups; it
// filters nothing else: a physical keyboard may type letters.
Item {
    id: root

    readonly property int length: 6
    property alias text: input.text
    // Kept for the platforms that fill forms; the desktop ignores it.
    readonly property string autofillHint: "oneTimeCode"
    readonly property alias inputActiveFocus: input.activeFocus

    // Every change of the text.
    signal changed(string text)
    // The enter key in the field.
    signal accepted()

    function focusInput() {
        input.forceActiveFocus(Qt.OtherFocusReason);
    }

    property string _reported

    CodeFilter {
        id: filter
        length: root.length
    }

    readonly property real _cell: Ui.r(48)
    readonly property bool _windowShown: Window.window !== null
                                         && Window.window.visibility !== Window.Hidden
                                         && Window.window.visibility !== Window.Minimized

    implicitWidth: cells.implicitWidth
    implicitHeight: _cell
    // A code reads left to right in every language.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Row {
        id: cells
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Ui.r(10)

        Repeater {
            model: root.length

            Rectangle {
                id: cell

                required property int index
                readonly property string character: input.text.charAt(index)

                width: root._cell
                height: root._cell
                radius: Ui.r(12)
                color: "transparent"
                border.width: Ui.r(1)
                border.color: AppPalette.border
                Accessible.ignored: true

                onCharacterChanged: {
                    if (character !== "" && root._windowShown) {
                        popIn.restart();
                    } else {
                        popIn.stop();
                        glyph.scale = 1;
                    }
                }

                StyledText {
                    id: glyph
                    anchors.centerIn: parent
                    text: cell.character
                    textStyle: TavrinVpnStyles.titleLarge
                    Accessible.ignored: true
                }

                NumberAnimation {
                    id: popIn
                    target: glyph
                    property: "scale"
                    from: 0
                    to: 1
                    duration: 180
                    easing.type: Easing.Bezier
                    easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]
                }

                Rectangle {
                    objectName: "cursor"
                    anchors.centerIn: parent
                    width: Ui.r(2)
                    height: Ui.r(24)
                    radius: Ui.r(6)
                    color: AppPalette.mainText
                    visible: input.activeFocus && cell.index === input.text.length
                }
            }
        }
    }

    // The field itself lies over the boxes, unseen, so a tap on any box lands in it.
    TextInput {
        id: input
        objectName: "codeField"
        anchors.fill: cells
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
        color: "transparent"
        selectionColor: "transparent"
        selectedTextColor: "transparent"
        cursorDelegate: Item {}
        selectByMouse: false
        activeFocusOnTab: true
        // The boxes fill from the start: the cursor stays at the end.
        onCursorPositionChanged: if (cursorPosition !== text.length) cursorPosition = text.length
        // No length limit on the field itself: the filter cleans before it cuts, so that "123-456"
        // keeps its last digit. Only clean texts are reported, each once.
        onTextChanged: {
            const clean = filter.clean(text);
            if (clean !== text) text = clean;
            else if (text !== root._reported) {
                root._reported = text;
                root.changed(text);
            }
        }
        onAccepted: root.accepted()
        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("verification_code")
    }
}

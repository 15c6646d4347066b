import QtQuick
import Tavrin.Ui

// The content of the add-country sheet: a title with a close button, the country field and the
// submit button. An accepted request opens the thank-you sheet, and closing that closes this
// sheet too; a refused or failed one says so and leaves the text in the field. The typed text
// lives as long as the sheet: the sheet is built when it opens and destroyed when it closes.
Column {
    id: dialog

    // The BottomSheet showing this content.
    property var sheet: null
    readonly property bool isRequesting: ServersProvider.isRequestingCountry

    width: parent ? parent.width : 0
    spacing: Ui.h(8)

    function close() {
        if (sheet) sheet.close();
    }

    CountryRequestForm {
        id: form
        text: field.text
        onSucceeded: successSheet.open()
    }

    // The field takes the keyboard when the sheet has opened.
    Connections {
        target: dialog.sheet
        function onOpened() {
            field.focusInput();
        }
    }

    Item {
        width: parent.width
        height: Math.max(title.implicitHeight, closeButton.height)

        StyledText {
            id: title
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.rightMargin: Ui.w(8)
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("add_country_dialog_title")
            textStyle: TavrinVpnStyles.dialogTitle
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Item {
            id: closeButton
            objectName: "addCountryCloseButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Ui.r(40)
            height: width
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("close")
            Accessible.onPressAction: dialog.close()
            Keys.onReturnPressed: dialog.close()
            Keys.onEnterPressed: dialog.close()
            Keys.onSpacePressed: dialog.close()

            SvgIcon {
                anchors.centerIn: parent
                path: "assets/icons/close.svg"
                color: AppPalette.mainText
                size: Ui.r(24)
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: closeButton.activeFocus ? 2 : 0
                border.color: AppPalette.mainText
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
        }
    }

    StyledText {
        width: parent.width
        text: qsTr("add_country_input_label")
        textStyle: TavrinVpnStyles.bodyVariant
        color: AppPalette.bodyText
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    InputField {
        id: field
        objectName: "countryField"
        width: parent.width
        hintText: qsTr("add_country_input_hint")
        accessibleName: qsTr("add_country_input_label")
        onEditingComplete: form.submit()
    }

    Item {
        width: 1
        height: Ui.h(16) - dialog.spacing
    }

    SoftRoundedButton {
        id: submitButton
        objectName: "submitButton"
        width: parent.width
        text: qsTr("add_country_submit_button")
        isLoading: dialog.isRequesting
        action: form.canSubmit ? (() => form.submit()) : null
    }

    BottomSheet {
        id: successSheet
        objectName: "addCountrySuccessSheet"
        accessibleName: qsTr("add_country_success_title")
        // Whatever closes the thank-you sheet closes the add-country sheet as well.
        onClosed: dialog.close()

        AddCountrySuccessSheet {
            onDone: successSheet.close()
        }
    }
}

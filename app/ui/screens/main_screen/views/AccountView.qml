import QtQuick

// The account tab's body; the account screen fills it.
Item {
    objectName: "accountView"
}

import QtQuick
import Dropvane.Views

// One clickable row of the account menu: a check mark that keeps its place,
// then the row's content on one line, tinted while hovered.
Item {
    id: row

    required property bool selected
    required property bool rowEnabled
    property string accessibleName
    // What a screen reader says after the name of the selected row.
    property string selectedText: "selected"
    // The row the keyboard is on while the popover is worked from the keyboard.
    property bool isKeyCurrent: false
    readonly property bool isHovered: hover.hovered
    // The row's label; it gets the width left beside the check mark.
    default property alias rowLabel: label.data

    signal triggered

    implicitWidth: 320
    implicitHeight: Math.max(label.childrenRect.height, check.height) + 12
    enabled: rowEnabled
    opacity: rowEnabled ? 1 : 0.5

    Accessible.role: Accessible.MenuItem
    Accessible.name: selected ? accessibleName + ", " + selectedText : accessibleName
    Accessible.focused: isKeyCurrent
    Accessible.selected: isKeyCurrent
    Accessible.checkable: true
    Accessible.checked: selected
    // Qt Quick 6.4 reports no disabled state: a row that cannot be picked says so
    // in its name and ignores the press.
    Accessible.onPressAction: {
        if (row.rowEnabled)
            row.triggered();
    }

    Rectangle {
        id: background
        objectName: "background"

        anchors {
            fill: parent
            leftMargin: 4
            rightMargin: 4
        }
        radius: 5
        color: (row.isHovered || row.isKeyCurrent) && row.rowEnabled ? Brand.withOpacity(Brand.accent, 0.15)
                                                                      : "transparent"
    }

    Symbol {
        id: check
        objectName: "check"

        anchors {
            left: background.left
            leftMargin: 10
            verticalCenter: parent.verticalCenter
        }
        name: "checkmark"
        size: 12
        weight: Font.DemiBold
        color: Brand.warmGray
        opacity: row.selected ? 1 : 0
    }

    Item {
        id: label
        objectName: "label"

        anchors {
            left: check.right
            leftMargin: 8
            right: background.right
            rightMargin: 10
            verticalCenter: parent.verticalCenter
        }
        height: childrenRect.height
    }

    HoverHandler {
        id: hover
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.triggered()
    }
}

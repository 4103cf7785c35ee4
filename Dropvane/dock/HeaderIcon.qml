import QtQuick
import Dropvane.Views

// A square icon button of the dropper's header: blue when its function is on
// or under the pointer, tinted behind only while hovered.
Item {
    id: icon

    required property string symbol
    required property string help
    required property bool active
    // A switch (the pin): a screen reader announces it checked while `active`,
    // under `accessibleName` rather than the tooltip that says its state.
    property bool isSwitch: false
    property string accessibleName: help
    readonly property bool isHovered: tip.hovered

    // 0 at rest, 1 hovered, eased in 0.12 s.
    property real hoverAmount: isHovered ? 1 : 0

    signal activated

    implicitWidth: 38
    implicitHeight: 38

    Accessible.role: isSwitch ? Accessible.CheckBox : Accessible.Button
    Accessible.name: accessibleName
    Accessible.checkable: isSwitch
    Accessible.checked: isSwitch && active
    function accessiblePressAction() {
        icon.activated();
    }
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            icon.activated();
            event.accepted = true;
        }
    }

    Behavior on hoverAmount {
        NumberAnimation {
            duration: 120
            easing.type: Easing.OutQuad
        }
    }

    Rectangle {
        id: tint
        objectName: "tint"

        anchors.fill: parent
        radius: 9
        color: Brand.withOpacity(Brand.notificationBlue, 0.12 * icon.hoverAmount)
    }

    Symbol {
        id: glyph
        objectName: "glyph"

        anchors.centerIn: parent
        name: icon.symbol
        size: 21
        weight: Font.Medium
        color: icon.active ? Brand.notificationBlue
                           : Qt.tint(Brand.withOpacity(Brand.warmGray, 0.8),
                                     Brand.withOpacity(Brand.notificationBlue, icon.hoverAmount))
    }

    MouseArea {
        id: pointer
        objectName: "pointer"

        anchors.fill: parent
        onClicked: icon.activated()
    }

    FocusRing {
        control: icon
        cornerRadius: 9
    }

    ToolTipArea {
        id: tip

        text: icon.help
    }
}

import QtQuick
import Dropvane.Views

// The logo as a button (the dropper's header): the square logo of `size`,
// rounded, in the logo button style.
Item {
    id: button

    property real size: 40
    property string toolTip
    readonly property bool isHovered: tip.hovered
    readonly property bool isPressed: pointer.pressed

    signal clicked

    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Button
    Accessible.name: toolTip !== "" ? toolTip : "Dropvane"
    function accessiblePressAction() {
        button.clicked();
    }
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            button.clicked();
            event.accepted = true;
        }
    }

    LogoButtonStyle {
        id: face
        objectName: "face"

        anchors.fill: parent
        pressed: button.isPressed
        hovered: button.isHovered
        cornerRadius: button.size * 0.22

        SquareLogo {
            size: button.size
            rounded: true
        }
    }

    MouseArea {
        id: pointer
        objectName: "pointer"

        anchors.fill: parent
        onClicked: button.clicked()
    }

    FocusRing {
        control: button
        cornerRadius: button.size * 0.22
    }

    ToolTipArea {
        id: tip

        text: button.toolTip
    }
}

import QtQuick
import Dropvane.Views

// A full-width button in the brand style; keeps its own hover flag.
Item {
    id: button

    property string text
    property string symbol
    property string toolTip
    readonly property bool isHovered: tip.hovered
    readonly property bool isPressed: pointer.pressed

    signal clicked

    implicitWidth: face.implicitWidth
    implicitHeight: face.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: toolTip
    Accessible.ignored: !visible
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

    BrandButtonStyle {
        id: face
        objectName: "face"

        anchors.fill: parent
        pressed: button.isPressed
        hovered: button.isHovered
        text: button.text
        symbol: button.symbol
    }

    MouseArea {
        id: pointer
        objectName: "pointer"

        anchors.fill: parent
        onClicked: button.clicked()
    }

    FocusRing {
        control: button
        cornerRadius: 10
    }

    ToolTipArea {
        id: tip

        text: button.toolTip
    }
}
